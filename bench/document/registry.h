#pragma once
// Binds the image-format registry over the modules of the build and the host
// table's temporary folder; separate from the document's headers.
#include <string>

bool bindRegistry(const std::string& programDir, const std::string& tempFolder);

// What the program's start-up does before a project is opened: the worker
// pool (threads, 0 = all cores), the lookup tables, the detectors, colour
// management and the disk store in tempFolder.
void startEngine(int threads, const std::string& tempFolder);

// Peak resident memory of this process in MB.
long peakRssMb();
