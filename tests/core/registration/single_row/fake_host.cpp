/*
 * Routes the host callbacks to the live FakeHost. The table holds plain function pointers without
 * an object argument, so the callbacks find their host through current. Only one host may live at
 * a time, because the destructor sets current to null.
 */
#include "fake_host.h"

namespace orx::test {

FakeHost* FakeHost::current = nullptr;

namespace {

int canceled()
{
    FakeHost* h = FakeHost::current;
    if (h->cancelAfter < 0)
        return 0;
    // Compares the count before this poll: a limit of 2 answers 0, 0 and then 1 from there on.
    return h->cancelPolls++ >= h->cancelAfter ? 1 : 0;
}

void setProgress(int, int) { ++FakeHost::current->progressCalls; }
void setStatus(const wchar_t* text) { FakeHost::current->statuses.emplace_back(text); }
void clear() { ++FakeHost::current->clears; }
int question(const wchar_t* text, const wchar_t* title)
{
    FakeHost::current->questions.push_back(std::wstring(title) + L"|" + text);
    return FakeHost::current->answer;
}

} // namespace

FakeHost::FakeHost()
{
    stitch.MinOverlap = 10;
    stitch.MaxOverlap = 70;
    stitch.MaxVertOffset = 10;
    stitch.FocalLength = 40.0;
    stitch.MinFocalSweepSize = 128;
    stitch.MinOffsetSearchSize = 64;
    table_.canceled = canceled;
    table_.setProgress = setProgress;
    table_.setStatus = setStatus;
    table_.clear = clear;
    table_.messageBoxQuestion = question;
    table_.stitchConfig = &stitch;
    savedTable_ = PanoInterface;
    savedStitch_ = sconfig;
    current = this;
    PanoInterface = &table_;
    sconfig = &stitch;
}

FakeHost::~FakeHost()
{
    PanoInterface = savedTable_;
    sconfig = savedStitch_;
    current = nullptr;
}

} // namespace orx::test
