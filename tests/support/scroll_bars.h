#pragma once
// A host's scroll bars for the views' scroll-bar slot: they keep the
// positions and ranges the view sets (op 0 and 2) and give them back
// (op 1 and 3).

namespace orx::test {

struct Bars {
    int h = 0, v = 0, hRange = 0, vRange = 0;
    static int bars(void* host, int horizontal, int op, int value)
    {
        auto* s = static_cast<Bars*>(host);
        int& pos = horizontal ? s->h : s->v;
        int& range = horizontal ? s->hRange : s->vRange;
        switch (op) {
        case 0: pos = value; return 0;
        case 1: return pos;
        case 2: range = value; return 0;
        default: return range;
        }
    }
};

} // namespace orx::test
