#pragma once
// Binds the image-format registry over the modules of the build and the host
// table's temporary folder; separate from the document's headers.
#include <chrono>
#include <string>
#include <utility>
#include <vector>

bool bindRegistry(const std::string& programDir, const std::string& tempFolder);

// The folder of the program's modules, with a trailing "/": the running
// program's own folder when the modules lie beside it (an installation),
// else the build tree's bin folder beside bench/.
std::string programFolder();

// Called with the format module's progress while it writes a file (null:
// nothing); a bench sets it to see where a render's write begins.
extern void (*writeProgressHook)(int done, int total);

// What the program's start-up does before a project is opened: the worker
// pool (threads, 0 = all cores), the lookup tables, the detectors, colour
// management and the disk store in tempFolder.
void startEngine(int threads, const std::string& tempFolder);

// Peak resident memory of this process in MB.
long peakRssMb();

// The stages of one run and their wall-clock times. A status text of the
// document that starts a known step (detection, matching, exposure, blend)
// begins a new stage; any other text keeps the running one.
class StageClock {
public:
    // The first stage, "load", begins now.
    void start();
    // Closes the running stage; `name` begins now.
    void next(const std::string& name);
    void onStatus(const wchar_t* text);
    // One line per stage (the closing "end" and empty stages left out), the
    // total and the peak resident memory.
    void print() const;

private:
    using Clock = std::chrono::steady_clock;
    Clock::time_point started_;
    std::string name_ = "load";
    std::vector<std::pair<std::string, double>> stages_;
};
