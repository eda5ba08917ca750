#pragma once
// Binds the image-format registry over the modules of the build and the host
// table's temporary folder; separate from the document's headers.
#include <string>

bool bindRegistry(const std::string& programDir, const std::string& tempFolder);
