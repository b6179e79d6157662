// Pictures saved as PNG files for a person to look at.
#pragma once
#include <string>

#include "WindowPicture.h"

// Writes the picture as a PNG file (8-bit RGB); false when the file cannot be written.
bool WritePng(const std::string& path, const Picture& picture);
