/*
 * Flattens a dlib model into plain arrays and evaluates its regression trees on a grey image.
 * load() checks every count and index up front, because fit() then indexes the arrays without
 * checks. fit() starts from the mean shape in the box's unit square and corrects it stage by
 * stage, while box_of() goes the other way, from landmarks to a box that a further fit can start
 * from. fit() works in the members shape_ and features_, so one object can run one fit at a time.
 */
#include "drivers/webcam/landmarks/landmark_fit.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <fstream>

#include <dlib/image_processing/shape_predictor.h>

namespace ovx_landmarks {
namespace {

// Least-squares similarity (scale, rotation, shift) taking the points `from` onto `to`, both
// interleaved x, y: to ~ [a -b; b a] from + t.
struct Similarity {
    // The defaults are the identity, which similarity() returns when the source points coincide.
    float a = 1.0f;
    float b = 0.0f;
    float tx = 0.0f;
    float ty = 0.0f;
};

// Centres both sets, then reads scale and rotation off the summed dot and cross products; n must
// not be 0. Taking (0,0), (2,0) onto (1,1), (1,5) gives dot 0, cross 4 and norm 2, so a = 0, b = 2
// (twice the size, a quarter turn) and the shift (1, 1).
Similarity similarity(const float* from, const float* to, std::size_t n) {
    double fx = 0, fy = 0, gx = 0, gy = 0;
    for (std::size_t i = 0; i < n; ++i) {
        fx += from[2 * i];
        fy += from[2 * i + 1];
        gx += to[2 * i];
        gy += to[2 * i + 1];
    }
    fx /= n;
    fy /= n;
    gx /= n;
    gy /= n;
    double dot = 0, cross = 0, norm = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double ux = from[2 * i] - fx, uy = from[2 * i + 1] - fy;
        const double vx = to[2 * i] - gx, vy = to[2 * i + 1] - gy;
        dot += ux * vx + uy * vy;
        cross += ux * vy - uy * vx;
        norm += ux * ux + uy * uy;
    }
    Similarity s;
    if (norm <= 0)
        return s;
    s.a = static_cast<float>(dot / norm);
    s.b = static_cast<float>(cross / norm);
    s.tx = static_cast<float>(gx - (s.a * fx - s.b * fy));
    s.ty = static_cast<float>(gy - (s.b * fx + s.a * fy));
    return s;
}

// A pixel's grey level; 0 outside the frame, as dlib reads it.
float nearest(const uint8_t* grey, int w, int h, float x, float y) {
    // floor() rather than a bare cast, which truncates towards zero: x = -0.6 must give column -1,
    // outside the frame, and not column 0.
    const long col = static_cast<long>(std::floor(x + 0.5f));
    const long line = static_cast<long>(std::floor(y + 0.5f));
    return col >= 0 && line >= 0 && col < w && line < h ? static_cast<float>(grey[line * w + col]) : 0.0f;
}

// The grey level between the four pixels around (x, y); 0 where they leave the frame.
float interpolated(const uint8_t* grey, int w, int h, float x, float y) {
    const float fx = std::floor(x), fy = std::floor(y);
    const long col = static_cast<long>(fx), line = static_cast<long>(fy);
    // Blending needs a right and a lower neighbour. In a frame 640 wide, x = 639 has none and
    // takes its own pixel; x = -0.3 still takes column 0, and points further out read 0.
    if (col < 0 || line < 0 || col + 1 >= w || line + 1 >= h)
        return nearest(grey, w, h, x, y);
    const float ax = x - fx, ay = y - fy;
    const uint8_t* p = grey + line * w + col;
    return (1.0f - ay) * ((1.0f - ax) * p[0] + ax * p[1]) + ay * ((1.0f - ax) * p[w] + ax * p[w + 1]);
}

} // namespace

// The reasons are sentence fragments: the tracker puts the file's name before them and a full stop
// after.
bool LandmarkFit::load(const std::string& file, std::string* error) {
    stages_.clear();
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        *error = "cannot be opened";
        return false;
    }
    // The fields of dlib's shape_predictor, in the order its serialisation writes them.
    int version = 0;
    dlib::matrix<float, 0, 1> initial;
    std::vector<std::vector<dlib::impl::regression_tree>> forests;
    std::vector<std::vector<unsigned long>> anchors;
    std::vector<std::vector<dlib::vector<float, 2>>> deltas;
    try {
        dlib::deserialize(version, in);
        if (version != 1) {
            *error = "is not a dlib shape predictor of a known version";
            return false;
        }
        dlib::deserialize(initial, in);
        dlib::deserialize(forests, in);
        dlib::deserialize(anchors, in);
        dlib::deserialize(deltas, in);
    } catch (const std::exception&) {
        // dlib's messages speak of its internals; what the user needs is that the file is wrong.
        *error = "is not a dlib shape predictor (or is cut short)";
        return false;
    }
    // 68 points are 136 values; a model with 10 values is refused as predicting 5 points.
    if (initial.size() != static_cast<long>(2 * kLandmarks)) {
        *error = "predicts " + std::to_string(initial.size() / 2) + " points, not 68";
        return false;
    }
    if (forests.empty() || anchors.size() != forests.size() || deltas.size() != forests.size()) {
        *error = "holds an inconsistent model";
        return false;
    }
    for (std::size_t i = 0; i < 2 * kLandmarks; ++i)
        mean_[i] = initial(static_cast<long>(i));

    std::vector<Stage> stages;
    std::vector<Tree> trees;
    std::vector<Split> splits;
    std::vector<float> leaves;
    std::size_t most_features = 0;
    for (std::size_t s = 0; s < forests.size(); ++s) {
        Stage st;
        const std::size_t features = anchors[s].size();
        if (deltas[s].size() != features) {
            *error = "holds an inconsistent model";
            return false;
        }
        for (std::size_t f = 0; f < features; ++f) {
            if (anchors[s][f] >= kLandmarks) {
                *error = "holds an inconsistent model";
                return false;
            }
            st.anchor.push_back(static_cast<uint32_t>(anchors[s][f]));
            st.dx.push_back(deltas[s][f].x());
            st.dy.push_back(deltas[s][f].y());
        }
        most_features = std::max(most_features, features);
        st.first_tree = trees.size();
        st.trees = forests[s].size();
        for (const dlib::impl::regression_tree& t : forests[s]) {
            // The trees are complete: one leaf more than splits.
            if (t.leaf_values.size() != t.splits.size() + 1) {
                *error = "holds an inconsistent model";
                return false;
            }
            // Offsets are the array sizes before this tree's own entries are appended, so the push
            // must come first. The leaf offset counts whole shapes: after 16 leaves it is 16, not
            // 16 * 136.
            trees.push_back({splits.size(), t.splits.size(), leaves.size() / (2 * kLandmarks)});
            for (const dlib::impl::split_feature& sp : t.splits) {
                // Checked against this stage's own count: a higher index could still lie inside
                // the shared scratch buffer and would read a value left by another stage.
                if (sp.idx1 >= features || sp.idx2 >= features) {
                    *error = "holds an inconsistent model";
                    return false;
                }
                splits.push_back({static_cast<uint32_t>(sp.idx1), static_cast<uint32_t>(sp.idx2),
                                  sp.thresh});
            }
            for (const dlib::matrix<float, 0, 1>& leaf : t.leaf_values) {
                if (leaf.size() != static_cast<long>(2 * kLandmarks)) {
                    *error = "holds an inconsistent model";
                    return false;
                }
                leaves.insert(leaves.end(), leaf.begin(), leaf.end());
            }
        }
        stages.push_back(std::move(st));
    }
    trees_ = std::move(trees);
    splits_ = std::move(splits);
    leaves_ = std::move(leaves);
    // One buffer serves all stages, so it takes the size of the largest.
    features_.assign(most_features, 0.0f);
    // Set last, since loaded() looks at stages_ alone; a load that fails on the way leaves it
    // empty.
    stages_ = std::move(stages);
    return true;
}

void LandmarkFit::fit(const uint8_t* grey, int w, int h, const Box& box, Shape* out) {
    // Box-normalised coordinates to frame pixels, as the model was trained: (0, 0) is the top
    // left corner, (1, 1) the bottom right one.
    const float bw = box.width();
    const float bh = box.height();
    // Nothing carries over from the previous call: the box is the sole link between frames.
    shape_ = mean_;
    for (const Stage& st : stages_) {
        // The feature pixels follow the current shape: each sits at its anchor landmark, offset
        // by the similarity that takes the mean shape onto the current one.
        const Similarity m = similarity(mean_.data(), shape_.data(), kLandmarks);
        const std::size_t n = st.anchor.size();
        for (std::size_t f = 0; f < n; ++f) {
            const uint32_t k = st.anchor[f];
            // Only the rotation and scale of m are applied to the offset; the anchor landmark
            // supplies the position, so tx and ty are not needed.
            const float u = m.a * st.dx[f] - m.b * st.dy[f] + shape_[2 * k];
            const float v = m.b * st.dx[f] + m.a * st.dy[f] + shape_[2 * k + 1];
            features_[f] = sampling_ == Sampling::bilinear
                               ? interpolated(grey, w, h, box.left + u * bw, box.top + v * bh)
                               : nearest(grey, w, h, box.left + u * bw, box.top + v * bh);
        }
        // All pixels of a stage are read before its trees run, so the corrections added below move
        // the sampling points of the next stage, not of this one.
        for (std::size_t t = st.first_tree; t < st.first_tree + st.trees; ++t) {
            const Tree& tree = trees_[t];
            std::size_t node = 0;
            // The splits lie in heap order, with children at 2n + 1 and 2n + 2. With 15 splits,
            // the path no, yes, no, yes visits 0, 2, 5, 12 and ends at 25, which is leaf 25 - 15 =
            // 10. A tree without splits goes straight to leaf 0.
            while (node < tree.splits) {
                const Split& sp = splits_[tree.first_split + node];
                node = features_[sp.a] - features_[sp.b] > sp.threshold ? 2 * node + 1 : 2 * node + 2;
            }
            const float* leaf = &leaves_[(tree.first_leaf + node - tree.splits) * 2 * kLandmarks];
            for (std::size_t i = 0; i < 2 * kLandmarks; ++i)
                shape_[i] += leaf[i];
        }
    }
    for (std::size_t i = 0; i < kLandmarks; ++i)
        (*out)[i] = {box.left + shape_[2 * i] * bw, box.top + shape_[2 * i + 1] * bh};
}

// Undoes the placing done by fit(): a mean shape scaled by 200 and shifted by (100, 50) gives side
// 200 and centre (200, 150), hence the box 100, 50, 300, 250.
Box LandmarkFit::box_of(const Shape& shape) const {
    std::array<float, 2 * kLandmarks> pts{};
    for (std::size_t i = 0; i < kLandmarks; ++i) {
        pts[2 * i] = shape[i].x;
        pts[2 * i + 1] = shape[i].y;
    }
    const Similarity m = similarity(mean_.data(), pts.data(), kLandmarks);
    // The unit square's centre and side under the similarity; the box stays upright, as the
    // detector boxes the model learnt from were.
    const float side = std::hypot(m.a, m.b);
    const float cx = m.a * 0.5f - m.b * 0.5f + m.tx;
    const float cy = m.b * 0.5f + m.a * 0.5f + m.ty;
    return {cx - side * 0.5f, cy - side * 0.5f, cx + side * 0.5f, cy + side * 0.5f};
}

} // namespace ovx_landmarks
