// The image-link graph: force-directed node placement (Fruchterman and
// Reingold 1991, "Graph drawing by force-directed placement") and the block
// of images outside the largest matched set.
#include "core/preview/thumbnail_renderer.h"

#include "core/detection/control_points.h"
#include "core/detection/image_match.h"
#include "core/document/panorama_multirow.h"
#include "core/sourceimage/pano_image.h"

#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace orx {

// Shared by the two force functions and set by fruchterman_reingold at the start of each run, so
// two layouts must not run at the same time. While _area is 0, f_r returns 0 for every distance.
double _core_radius = 0.0;
double _area = 0.0;

// Pull along an edge, growing with the square of the distance. It stops inside twice the core
// radius, so linked thumbnails are not drawn onto each other. With k = 100 and a core radius of
// 60, d = 200 gives 400 and d = 119 gives 0.
double f_a(double d, double k)
{
    if (d < 2 * _core_radius)
        return 0.0;
    return d * d / k;
}

double f_r(double d, double k)
{
    d = std::max(d, 1.0);
    // Nodes further apart than the side of a square of the frame's area no longer push each other,
    // which keeps separate groups from drifting apart without end.
    if (d > std::sqrt(_area))
        return 0.0;
    if (d < 2 * _core_radius) {
        // k^2 / ln(d / 2) has its pole at d = 2 and turns negative below;
        // below d = 2e the logarithm is held at 1, so the push stays finite,
        // positive and grows towards contact.
        return k * k / std::max(1.0, std::log(d * 0.5));
    }
    return k * k / d;
}

// Over the 200 rounds the step limit shrinks to about 5 percent of its start value, since 0.985 to
// the power 200 is roughly 0.049.
double cool(double t) { return t * 0.985; }

double length(_tpointd v) { return std::sqrt(v.x * v.x + v.y * v.y); }

_tpointd normalize(_tpointd v)
{
    const double l = length(v);
    // A zero vector comes back as zero instead of being divided by its length.
    return l > 0 ? _tpointd{v.x / l, v.y / l} : _tpointd{0, 0};
}

double determinante(_tpointd a, _tpointd b) { return a.x * b.y - a.y * b.x; }

// Moves the nodes in pos in place. Each round first sums the forces on all nodes from unchanged
// positions and only then moves them, so the result of a round does not depend on which node moves
// first.
void fruchterman_reingold(int W, int H, _tpointd* pos, int n, const _thumbs_edge* edges, int m, double c)
{
    if (!pos || n <= 0)
        return;
    if (!edges)
        m = 0;
    _core_radius = 1.2 * c;
    _area = double(W) * H;
    // Ideal spacing: the frame area shared among nodes and edges. An area of 1000000 with 6 nodes
    // and 4 edges gives about 316. It is also the first step limit.
    const double k = std::sqrt(double(W) * H / (n + m));
    double t = k;
    std::vector<_tpointd> disp(static_cast<size_t>(n));
    for (int round = 0; round < 200; ++round) {
        for (int i = 0; i < n; ++i) {
            _tpointd& di = disp[size_t(i)];
            di = {0, 0};
            for (int j = 0; j < n; ++j) {
                if (j == i)
                    continue;
                double dx = pos[i].x - pos[j].x, dy = pos[i].y - pos[j].y;
                // Nodes at the same spot have no direction to part in, so a gap below 1 on either
                // axis is replaced by a random 1 to 4.
                if (std::fabs(dx) < 1)
                    dx = std::rand() % 4 + 1;
                if (std::fabs(dy) < 1)
                    dy = std::rand() % 4 + 1;
                const double d = std::max(1.0, std::sqrt(dx * dx + dy * dy));
                const double f = f_r(d, k);
                di.x += dx / d * f;
                di.y += dy / d * f;
            }
        }
        for (int e = 0; e < m; ++e) {
            const int a = edges[e].imgA, b = edges[e].imgB;
            if (a < 0 || b < 0 || a >= n || b >= n || a == b)
                continue;
            double dx = pos[b].x - pos[a].x, dy = pos[b].y - pos[a].y;
            if (std::fabs(dx) < 1)
                dx = 1;
            if (std::fabs(dy) < 1)
                dy = 1;
            const double d = std::max(1.0, std::sqrt(dx * dx + dy * dy));
            const double f = f_a(d, k);
            // Each end takes half of the pull, with opposite signs, so the two move towards each
            // other.
            disp[size_t(b)].x -= 0.5 * dx / d * f;
            disp[size_t(b)].y -= 0.5 * dy / d * f;
            disp[size_t(a)].x += 0.5 * dx / d * f;
            disp[size_t(a)].y += 0.5 * dy / d * f;
        }
        for (int i = 0; i < n; ++i) {
            const _tpointd v = disp[size_t(i)];
            const double L = std::max(1.0, length(v));
            // Keeps the direction but limits the step to t. A displacement of length 50 with t =
            // 10 is scaled by 0.2 and moves the node by 10.
            const double s = std::min(t, L) / L;
            pos[i].x += v.x * s;
            pos[i].y += v.y * s;
        }
        t = cool(t);
    }
}

void ThumbnailRenderer::updateCloudGraph(PanoramaMultiRow* pano)
{
    freeGraph();
    if (!pano)
        return;
    std::vector<PanoImage*>& connected = *pano->getConnectedImages();
    const int n = int(connected.size());
    const int count = pano->imageCount();
    const OxMatching::PairSet* set = pano->imageMatch() ? pano->imageMatch()->getLargestImgSet() : nullptr;

    const double half = std::sqrt(double(THUMBSIZE) * THUMBSIZE * 0.25);
    const tpoint frame = getCloudSize(half, n);
    const int W = frame.x, H = frame.y;
    // Seeding with the node count makes the random gaps in the layout repeat, so the same input
    // gives the same picture. This resets the generator for the whole program.
    std::srand(unsigned(n));

    nodes = new _tpointd[size_t(std::max(n, 1))];
    nodeCount_ = n;
    for (int i = 0; i < n; ++i) {
        const _ImageOrientation& o = connected[size_t(i)]->orientation;
        // Starting places follow the orientation: yaw 180 and pitch 0 land in the middle of the
        // frame. The layout then moves them.
        nodes[i] = {o.yaw / 360.0 * W, (o.pitch + 90.0) / 180.0 * H};
    }

    edgeCount = set ? int(set->pairs.size()) : 0;
    edges = new _thumbs_edge[size_t(std::max(edgeCount, 1))];
    for (int j = 0; j < edgeCount; ++j) {
        const OxMatching::MatchingImgPair* p = set->pairs[size_t(j)];
        auto connectedIndex = [&](int docIndex) {
            return p && docIndex >= 0 && docIndex < count ? pano->getConnectedImageIndex(pano->image(docIndex)) : -1;
        };
        // A pair that cannot be resolved keeps its slot with -1 ends. Dropping it would shift
        // later edges away from their pairs, and render looks up errors by that index.
        edges[j] = {connectedIndex(p ? p->imgA : -1), connectedIndex(p ? p->imgB : -1)};
    }

    fruchterman_reingold(W, H, nodes, n, edges, edgeCount, half);

    const int h = lineHeight();
    const double w = half + 4;
    int width = 0, height = 0;
    if (n > 0) {
        int minX = 10000000, minY = 10000000, maxX = -10000000, maxY = -10000000;
        for (int i = 0; i < n; ++i) {
            const int x = int(nodes[i].x), y = int(nodes[i].y);
            minX = std::min(minX, x);
            minY = std::min(minY, y);
            maxX = std::max(maxX, x);
            maxY = std::max(maxY, y);
        }
        // Moves the bounding box so that the leftmost node sits w from the left edge. With minX
        // 120 and w 54 the shift is -66 and the node lands at 54.
        const int shiftX = -int(minX - w), shiftY = -int(minY - w) + h + 12;
        for (int i = 0; i < n; ++i) {
            nodes[i].x += shiftX;
            nodes[i].y += shiftY;
        }
        width = int(maxX + w) - int(minX - w);
        // The nodes sit h + 12 lower for the headline row; the extent covers
        // that too, or the lowest thumbnails could not be scrolled to.
        height = int(maxY + w) - int(minY - w) + h + 12;
    }

    unconnectedCount = std::max(0, count - n);
    slotCount_ = count;
    unconnectedSlot = new int[size_t(std::max(count, 1))];
    unconnected = new int[size_t(std::max(unconnectedCount, 1))];
    unconnectedPos = new _tpointd[size_t(std::max(unconnectedCount, 1))];
    unconnectedHeight = 0;
    const int F = THUMBSIZE + 4;
    const int C = std::max(1, W / F);
    int slot = 0;
    for (int i = 0; i < count; ++i) {
        const bool isNode = pano->getConnectedImageIndex(pano->image(i)) >= 0;
        // The arrays were sized from count - n, so the slot test keeps the writes inside them if
        // more images turn out to be unconnected.
        if (isNode || slot >= unconnectedCount) {
            unconnectedSlot[i] = -1;
            continue;
        }
        unconnectedSlot[i] = slot;
        unconnected[slot] = i;
        // Centre of the cell, filled row by row. With C = 4, F = 104 and h = 15, slot 5 is column
        // 1 of row 1 and lands at (160, 175).
        unconnectedPos[slot] = {double(slot % C * F + F / 2 + 4), double(slot / C * F + F / 2 + h + 4)};
        ++slot;
    }
    // A connected list holding an image twice or one outside the document
    // leaves fewer images outside than the counts say.
    unconnectedCount = slot;
    if (unconnectedCount > 0) {
        // One row plus F for each further one: with C = 4, four images need no extra row and five
        // need one. The nodes then move down by U to make room.
        const int U = h + 8 + THUMBSIZE + ((unconnectedCount - 1) / C) * F;
        for (int i = 0; i < n; ++i)
            nodes[i].y += U;
        height += U;
        unconnectedHeight = U;
        // The block may be wider than the graph; the extent covers both.
        width = std::max(width, std::min(unconnectedCount, C) * F + 4);
    }
    pano->setGraphSize(width, height);
}

void ThumbnailRenderer::SizeUpdate(PanoramaBase* base, DisplayProps*)
{
    auto* pano = dynamic_cast<PanoramaMultiRow*>(base);
    if (!pano)
        return;
    updateThumbScale(pano);
    // Without a canvas the width counts as 0, which leaves the minimum of four thumbnails per row.
    const int cw = canvas && !canvas->isNull() ? canvas->width() : 0;
    pano->setThumbsPerRow(std::max(4, cw / (THUMBSIZE + 4)));
    // The graph is laid out before pano->SizeUpdate, so the graph size is already stored when that
    // call runs.
    if (pano->getStatus() >= 5)
        updateCloudGraph(pano);
    pano->SizeUpdate();
}

} // namespace orx
