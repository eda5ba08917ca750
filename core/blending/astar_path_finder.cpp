#include "core/blending/astar_path_finder.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>
#include <memory>
#include <queue>

namespace orx::OxRenderer {

namespace {

constexpr int kDx[8] = {1, 1, 0, -1, -1, -1, 0, 1};
constexpr int kDy[8] = {0, -1, -1, -1, 0, 1, 1, 1};
constexpr double kStepCost = 0.4;
constexpr int kMaxRows = (1 << 27) - 1; // y x 16 + direction fits an int

bool inside(const DiskStreamImage* img, tpoint p)
{
    return p.x >= 0 && p.y >= 0 && p.x < img->width && p.y < img->height;
}

bool samePoint(tpoint a, tpoint b)
{
    return a.x == b.x && a.y == b.y;
}

void keepAlive(void (*progress)(int, int))
{
    if (progress)
        progress(-1, -1);
}

// Rows of a one-byte image fetched on first use and held until the search
// ends, so that a pixel read is a table look-up; a search moves back and
// forth over its whole front, and fetching rows as it goes would cost more
// than the reads. At most kHeldBytes (and 4,096 rows) are held: beyond that
// every held row is given back and fetching starts over.
class HeldRows {
public:
    HeldRows(DiskStreamImage* image, bool write)
        : image_(image), write_(write), rows_(size_t(image->height), nullptr),
          limit_(size_t(std::clamp<long long>(kHeldBytes / std::max(image->width, 1), 4, 4096)))
    {
        held_.reserve(std::min(limit_, rows_.size()));
    }
    ~HeldRows() { release(); }
    HeldRows(const HeldRows&) = delete;
    HeldRows& operator=(const HeldRows&) = delete;

    // Row y, which lies inside the image.
    unsigned char* row(int y)
    {
        unsigned char* p = rows_[size_t(y)];
        return p ? p : fetch(y);
    }

private:
    static constexpr long long kHeldBytes = 8LL << 20;

    unsigned char* fetch(int y)
    {
        if (held_.size() >= limit_)
            release();
        unsigned char* p = image_->getLine(y, !write_);
        rows_[size_t(y)] = p;
        held_.push_back(y);
        return p;
    }
    void release()
    {
        for (int y : held_) {
            image_->unlockLine(y);
            rows_[size_t(y)] = nullptr;
        }
        held_.clear();
    }

    DiskStreamImage* image_;
    bool write_;
    std::vector<unsigned char*> rows_;
    std::vector<int> held_;
    size_t limit_;
};

// Queue entry of a search: the node's fields that its expansion reads back,
// in 24 bytes instead of 40, so that every heap step moves less. The heap
// compares f alone, as PathCompare does, so pushes and pops take the same
// steps and nodes of equal f come out in the same order. yd = y x 16 + the
// direction (0 .. 7, 9 for the start node, whose steps are 1; every other
// node has steps >= 2).
struct OpenEntry {
    double f;
    double g;
    int x;
    int yd;
};

// f is finite and positive (every step costs at least 0.4), and such doubles
// order as their bit patterns do: the integer comparison gives every
// comparison's outcome and lets the heap's child choice go without a branch.
struct OpenEntryCompare {
    bool operator()(const OpenEntry& a, const OpenEntry& b) const
    {
        return std::bit_cast<int64_t>(a.f) > std::bit_cast<int64_t>(b.f);
    }
};

} // namespace

tpoint diff(const tpoint* p, int d)
{
    if (d < 0 || d > 7)
        return *p;
    return {p->x + kDx[d], p->y + kDy[d]};
}

AStarPathFinder::AStarPathFinder(std::vector<_MoveablePath>* list, DiskStreamImage* e, DiskStreamImage* m,
                                 void (*prog)(int, int), bool side)
    : paths(list), energy(e), marker(m), progress(prog), sidePenalty(side)
{
}

double AStarPathFinder::sidePenaltyAt(int x) const
{
    const double q = 0.25 * marker->width;
    if (x < q)
        return 2.0 * (q - x);
    if (x > 3.0 * q)
        return 2.0 * (x - 3.0 * q);
    return 0.0;
}

bool AStarPathFinder::closed(tpoint p, int colour)
{
    return (marker->getPixel8bit(p) & 0xF0) == colour;
}

void AStarPathFinder::noteMark(tpoint p, int colour)
{
    if (!markerBounds)
        return;
    const int k = (colour >> 4) & 15;
    _trect& b = markerBounds->box[k];
    if (!markerBounds->any[k]) {
        b = {p.x, p.y, p.x + 1, p.y + 1};
        markerBounds->any[k] = true;
    } else {
        b.left = std::min(b.left, p.x);
        b.top = std::min(b.top, p.y);
        b.right = std::max(b.right, p.x + 1);
        b.bottom = std::max(b.bottom, p.y + 1);
    }
}

void AStarPathFinder::clearColour(int colour, const _trect* rect)
{
    _trect r = {std::max(rect->left, 0), std::max(rect->top, 0), std::min(rect->right, marker->width),
                std::min(rect->bottom, marker->height)};
    const int k = (colour >> 4) & 15;
    if (markerBounds) {
        if (!markerBounds->any[k])
            return;
        const _trect& b = markerBounds->box[k];
        // Marks outside the rectangle stay; the box keeps covering them.
        const bool covers = r.left <= b.left && r.top <= b.top && r.right >= b.right && r.bottom >= b.bottom;
        r = {std::max(r.left, b.left), std::max(r.top, b.top), std::min(r.right, b.right),
             std::min(r.bottom, b.bottom)};
        if (covers)
            markerBounds->any[k] = false;
    }
    for (int y = r.top; y < r.bottom; ++y) {
        unsigned char* line = marker->getLine(y, false);
        for (int x = r.left; x < r.right; ++x)
            if ((line[x] & 0xF0) == colour)
                line[x] = 255;
        marker->unlockLine(y);
    }
}

void AStarPathFinder::run(bool split, _trect* rect, int colour, int tag)
{
    for (int i = 0; i < int(paths->size()); ++i) {
        keepAlive(progress);
        _MoveablePath p = (*paths)[i];
        optimizeMoveablePath(&p, colour, rect);
        if (split && p.points)
            i += checkAndInsertPath(&p, rect, i, tag, 2, colour);
        else
            (*paths)[i] = p;
    }
}

void AStarPathFinder::optimizeMoveablePath(_MoveablePath* path, int colour, _trect* rect)
{
    // The record is the only holder of an earlier result: free it.
    delete path->points;
    path->points = nullptr;
    tContour* c = path->contour;
    if (!c || c->empty() || !energy || !marker || energy->width != marker->width ||
        energy->height != marker->height || energy->bytesPerPixel != 1 || marker->bytesPerPixel != 1 ||
        marker->height > kMaxRows)
        return;
    const int n = int(c->size());
    if (path->first < 0 || path->first >= n || path->last < 0 || path->last >= n)
        return;
    bool loop = path->first == 0 && path->last == 0;
    if (!loop && path->first - path->last >= -2 && path->first - path->last <= 2)
        return;
    start = (*c)[path->first]->end;
    goal = (*c)[path->last]->start;
    tpoint in = start;
    if (loop) {
        ContourDrawer::findInContour(energy, c, 255, &start, &in);
        goal = start;
    } else if (samePoint(start, goal)) {
        loop = true;
        in = start;
    }
    clearColour(colour, rect);
    if (!inside(marker, start) || closed(start, colour))
        return;

    HeldRows markerRows(marker, true), energyRows(energy, false);
    const int w = marker->width, h = marker->height;
    std::vector<OpenEntry> open;
    const OpenEntryCompare before;
    auto heuristic = [&](int x, int y) {
        if (loop)
            return 0.0;
        const int dx = x - goal.x, dy = y - goal.y;
        return kStepCost * std::sqrt(double(dx) * dx + double(dy) * dy);
    };
    double g0 = energyRows.row(start.y)[start.x] + kStepCost;
    if (sidePenalty)
        g0 += sidePenaltyAt(start.x);
    open.push_back({g0 + heuristic(start.x, start.y), g0, start.x, start.y * 16 + 9});

    while (!open.empty()) {
        std::pop_heap(open.begin(), open.end(), before);
        const OpenEntry node = open.back();
        open.pop_back();
        const tpoint p{node.x, node.yd >> 4};
        const int direction = node.yd & 15;
        unsigned char& here = markerRows.row(p.y)[p.x];
        if ((here & 0xF0) == colour)
            continue;
        if (samePoint(p, goal) && (!loop || direction != 9)) {
            here = static_cast<unsigned char>(colour | direction);
            noteMark(p, colour);
            path->points = recoverPath(p, start);
            return;
        }
        if (!(loop && samePoint(p, start))) {
            here = static_cast<unsigned char>(colour | direction);
            noteMark(p, colour);
        }
        const bool barrier = loop && p.x >= in.x;
        for (int k = 1; k <= 8; ++k) {
            const int d = k & 7; // 1, 2, ..., 7, 0
            const tpoint m{p.x + kDx[d], p.y + kDy[d]};
            if (m.x < 0 || m.y < 0 || m.x >= w || m.y >= h || (markerRows.row(m.y)[m.x] & 0xF0) == colour)
                continue;
            const int e = energyRows.row(m.y)[m.x];
            if (e == 255)
                continue;
            if (barrier) {
                // Barrier right of the inside point: leave the start upwards,
                // never cross the half-row, close only from the row below.
                if (p.y == in.y && !(m.y < in.y))
                    continue;
                if (p.y == in.y - 1 && !(m.y <= in.y - 1))
                    continue;
                if (p.y == in.y + 1 && !samePoint(m, start))
                    continue;
            }
            double g = node.g + e + kStepCost;
            if (sidePenalty)
                g += sidePenaltyAt(m.x);
            open.push_back({g + heuristic(m.x, m.y), g, m.x, m.y * 16 + d});
            std::push_heap(open.begin(), open.end(), before);
        }
    }
}

std::vector<tpoint>* AStarPathFinder::recoverPath(tpoint from, tpoint to)
{
    auto list = std::make_unique<std::vector<tpoint>>();
    // Back pointers of one search lead to its start; the bound only guards
    // against a marker image changed behind the search.
    const long long limit = static_cast<long long>(marker->width) * marker->height + 1;
    tpoint p = from;
    for (long long i = 0; !samePoint(p, to) || i < 1; ++i) {
        if (i > limit || !inside(marker, p))
            return nullptr;
        list->push_back(p);
        const int d = marker->getPixel8bit(p) & 0x0F;
        p = diff(&p, (d + 4) % 8);
    }
    list->push_back(to);
    std::reverse(list->begin(), list->end());
    return list.release();
}

bool AStarPathFinder::checkOptimizedPathForHoles(_MoveablePath* path, int, int)
{
    if (!path->points || path->points->empty() || !path->contour || path->contour->empty())
        return false;
    const tContour& con = *path->contour;
    const std::vector<tpoint>& pts = *path->points;
    const int n = int(con.size());
    const int c = int(pts.size());
    int a = path->first, b = path->last;
    if (a == b) {
        for (int i = 0; i < n; ++i)
            if (samePoint(con[i]->end, pts[0])) {
                a = b = i;
                break;
            }
    }
    const int e = a < b ? b : b + n;

    std::vector<std::unique_ptr<_Segment>> own;
    tContour temp;
    auto add = [&](const _Segment& s) {
        own.push_back(std::make_unique<_Segment>(s));
        temp.push_back(own.back().get());
    };
    for (int j = a; j <= e; ++j)
        add(*con[j % n]);
    for (int t = 0; t < c; ++t) {
        const tpoint from = t == 0 ? con[e % n]->end : pts[c - t];
        add({false, from, false, pts[c - 1 - t]});
    }
    add({false, pts[0], con[a % n]->startMoveable, con[a % n]->start});
    return ContourDrawer::coversArea(energy, &temp, 255);
}

bool AStarPathFinder::splitPaths(_MoveablePath* path, _MoveablePath* first, _MoveablePath* second,
                                 _MoveablePath* third, _MoveablePath* fourth)
{
    tContour& con = *path->contour;
    const int n = int(con.size());
    const int len = path->last - path->first + (path->first >= path->last ? n : 0);
    if (len < 25)
        return false;
    const int windows[3][2] = {{path->first + len / 10, path->first + len * 30 / 100},
                               {path->first + len * 40 / 100, path->first + len * 60 / 100},
                               {path->first + len * 70 / 100, path->first + len * 90 / 100}};
    int s[3];
    for (int w = 0; w < 3; ++w) {
        int best = 256;
        s[w] = windows[w][0];
        for (int j = windows[w][0]; j <= windows[w][1]; ++j) {
            const int v = energy->getPixel8bit(con[j % n]->end);
            if (v < best) {
                best = v;
                s[w] = j;
            }
        }
    }
    delete path->points;
    path->points = nullptr;
    *first = {path->contour, path->first, s[0] % n, nullptr};
    *second = {path->contour, (s[0] + 1) % n, s[1] % n, nullptr};
    *third = {path->contour, (s[1] + 1) % n, s[2] % n, nullptr};
    *fourth = {path->contour, (s[2] + 1) % n, path->last, nullptr};
    for (int w = 0; w < 3; ++w) {
        con[s[w] % n]->endMoveable = false;
        con[(s[w] + 1) % n]->startMoveable = false;
    }
    return true;
}

int AStarPathFinder::checkAndInsertPath(_MoveablePath* path, _trect* rect, int index, int tag, int depth,
                                        int colour)
{
    if (depth == 0 || !checkOptimizedPathForHoles(path, tag, index)) {
        (*paths)[index] = *path;
        return 0;
    }
    _MoveablePath piece[4];
    if (!splitPaths(path, &piece[0], &piece[1], &piece[2], &piece[3])) {
        delete path->points;
        path->points = nullptr;
        (*paths)[index] = *path;
        return 0;
    }
    --depth;
    auto holes = [&](_MoveablePath* p) { return p->points && checkOptimizedPathForHoles(p, tag, index); };

    optimizeMoveablePath(&piece[0], colour, rect);
    (*paths)[index] = piece[0];
    if (holes(&piece[0]))
        index += checkAndInsertPath(&piece[0], rect, index, tag, depth, colour);
    for (int k = 1; k < 4; ++k) {
        optimizeMoveablePath(&piece[k], colour, rect);
        ++index;
        paths->insert(paths->begin() + index, piece[k]);
        if (holes(&piece[k])) {
            const int inserted = checkAndInsertPath(&piece[k], rect, index, tag, depth, colour);
            if (k < 3)
                index += inserted;
        }
    }
    return 3;
}

} // namespace orx::OxRenderer
