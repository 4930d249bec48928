#pragma once

#include <QHash>
#include <QIcon>
#include <QString>

// The tree's images, 24 x 24 on a transparent ground, drawn here rather than shipped:
// "gun1" a pistol (weapon variables), "prop" a clipboard with a sheet of text (other variables),
// "val" a crossed wrench and screwdriver (values).
QHash<QString, QIcon> propertyImages();

inline constexpr int kPropImageSize = 24;
