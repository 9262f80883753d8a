#pragma once
// CardArt draws the picture of a new-project template card that has no picture of its own (none
// cached, none shipped): a small drawing of what the template makes, a web page for "website",
// a shelf of products for "shop", an app's window with a chart for "app", and for any other
// card a page of blocks in a colour of its own. Drawn with Cairo at any size; main thread.
#include <cairomm/context.h>

#include <string>

namespace tarvish::CardArt {

void draw(const Cairo::RefPtr<Cairo::Context>& cr, int width, int height, const std::string& cardId);

}  // namespace tarvish::CardArt
