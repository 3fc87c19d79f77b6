// How the program signs the files it writes (EXIF Software), and knows them again.
#pragma once

#include "platform/cstring.h"

#include <string>

// "Vastelle 1.4.0.0 (EDSR_x4)": ASCII, as EXIF wants it.
std::string SoftwareTag(const CString& version, const CString& modelLabel);

// Whether an EXIF Software text is one SoftwareTag made.
bool IsOurSoftwareTag(const std::string& software);
