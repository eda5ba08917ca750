#pragma once
// A host callback table for the single-row tests: counts progress, records
// status texts and questions, answers the cancel poll from a countdown and
// the question slot with a preset answer. Installs itself as the process's
// table and stitch block for its lifetime.

#include "app/shell/host/pano_interface.h"

#include <string>
#include <vector>

namespace orx::test {

class FakeHost {
public:
    FakeHost();
    ~FakeHost();
    FakeHost(const FakeHost&) = delete;
    FakeHost& operator=(const FakeHost&) = delete;

    // Cancel after this many polls answered "not cancelled" (-1: never).
    int cancelAfter = -1;
    int cancelPolls = 0;
    int answer = kAnswerNo;
    std::vector<std::wstring> statuses;
    std::vector<std::wstring> questions;
    int progressCalls = 0;
    int clears = 0;
    _STITCHCONFIG stitch{};

    static FakeHost* current;

private:
    _PanoInterface table_{};
    _PanoInterface* savedTable_ = nullptr;
    _STITCHCONFIG* savedStitch_ = nullptr;
};

} // namespace orx::test
