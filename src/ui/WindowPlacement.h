#pragma once

class QWidget;

// A window chosen again from a menu comes back as the user left it, minimised or not, in front.
void bringBack(QWidget* window);

// Moves a top-level window so that its frame lies wholly within the available area of the screen it is on
// (or the primary screen), shrinking it first where it is larger than that area.
void keepOnScreen(QWidget* window);
