#pragma once
// Every test program watches its own standard error: a test during which the core script threw
// (a "Tarvish core JS error: " line, as the engine logs each uncaught exception) fails, with the
// lines it logged. The output still reaches the terminal as it is written.
//
// A test that makes the script throw on purpose says so first with expectCoreScriptErrors().
// Output a test captures itself (testing::internal::CaptureStderr) is that test's to read and is
// not watched.
namespace tarvish::test {

// The current test provokes core script errors on purpose; they do not fail it.
void expectCoreScriptErrors();

}  // namespace tarvish::test
