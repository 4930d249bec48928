#pragma once

class QWidget;

// A window chosen again from a menu comes back as the user left it, minimised or not, in front.
void bringBack(QWidget* window);

// Moves a top-level window so that its frame lies wholly within the available area of the screen it is on
// (or the primary screen), shrinking it first where it is larger than that area.
void keepOnScreen(QWidget* window);

// Before a window is first shown: moves (and if need be shrinks) it so that, with a frame like `reference`'s
// (the window system adds it only once the window is shown), it lies wholly within the available area of the
// screen it is to open on.
void placeInsideScreen(QWidget* window, const QWidget* reference);
