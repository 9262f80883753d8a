// Keeps tarvish_ui a library while no views exist yet.
