// Model set-up and the reference transform of the default rotation computation.
#include <cassert>

#include "common/utils/utils.h"
#include "core/pose/pose.h"
#include "core/pose/pose_state.h"

namespace ovx::pose {

// Built on the first call and shared by reference from then on; writes through the reference are
// seen by every later caller.
model_state& state() {
    static model_state s;
    return s;
}

// Must run again whenever model_point changes, or the reconstructions solve for the old triangle.
// Sides of 3, 4 and 5 store the squares 9, 16 and 25.
void take_model_distances(model_state& s) {
    const auto& m = s.model_point;
    s.d01 = length(sub(m[0], m[1]));
    s.d02 = length(sub(m[0], m[2]));
    s.d12 = length(sub(m[1], m[2]));
    s.d01_sq = s.d01 * s.d01;
    s.d02_sq = s.d02 * s.d02;
    s.d12_sq = s.d12 * s.d12;
}

namespace {

// Rounding leaves a matrix of coplanar columns with a tiny determinant rather than zero; its
// inverse would be finite but meaningless.
bool checked_inverse(const mat3& m, mat3& inv) {
    constexpr double singular_ratio = 1e-12;
    const mat3 t = transpose(m);
    // The determinant is compared with the product of the column lengths, which makes the test
    // independent of the units. Columns (10, 0, 0), (0, 10, 0), (10, 10, 1e-12) have determinant
    // 1e-10 against a limit near 1.4e-9 and are refused. The negated comparison also refuses NaN.
    const double scale_of_m = length(t[0]) * length(t[1]) * length(t[2]);
    if (!(std::fabs(determinant(m)) > singular_ratio * scale_of_m)) return false;
    inv = invert(m);
    return finite(inv);
}

} // namespace

// Rebuilds the head centre from the triangle's own base, then inverts the matrix whose columns are
// the points relative to that centre. pose_against multiplies the current points' matrix by this
// inverse to get the rotation.
step_reached take_reference(const std::array<vec3, 3>& pts, const vec3& cntr_base, vec3& center,
                            mat3& tr) {
    mat3 base;
    if (!checked_base(sub(pts[1], pts[0]), sub(pts[2], pts[0]), base)) return step_reached::no_base;
    center = add(pts[0], mul(transpose(base), cntr_base));
    const mat3 m = from_columns(sub(pts[0], center), sub(pts[1], center), sub(pts[2], center));
    // Inverted into a local because checked_inverse may fill its output and still fail; tr changes
    // only on success.
    mat3 inv;
    if (!checked_inverse(m, inv)) return step_reached::centre_only;
    tr = inv;
    return step_reached::complete;
}

namespace {

// Coordinates of c along the triangle's axes, measured from p0. They stay the same however the
// rigid head moves, so take_reference and pose_against can find the centre from the points alone.
// With p0 at the origin, p1 = (2, 0, 0), p2 = (0, 3, 0) and c = (1, 1, 5) the result is (1, 1, 5).
bool cbase_of(const vec3& p0, const vec3& p1, const vec3& p2, const vec3& c, vec3& cbase) {
    const vec3 b0 = sub(p0, c);
    mat3 base;
    if (!checked_base(sub(sub(p1, c), b0), sub(sub(p2, c), b0), base)) return false;
    cbase = mul(base, sub(c, p0));
    return true;
}

} // namespace
} // namespace ovx::pose

namespace p = ovx::pose;

extern "C" {

bool ovx_int_pose_init(reflector_model_type rm) {
    p::model_state& s = p::state();
    switch (rm.type) {
    case CAP:
    case CLIP:
        break;
    case SINGLE:
        s.type = p::M_SINGLE;
        return true;
    case FACE:
        s.type = p::M_FACE;
        return true;
    default:
        ovx_int_log_message("Unknown model type specified %d!\n", static_cast<int>(rm.type));
        assert(!"pose: unknown model type");
        return false;
    }
    // Built aside and committed only when complete: a model that fails to set up must leave
    // the previous one in use.
    p::model_state next = s;
    next.type = rm.type == CAP ? p::M_CAP : p::M_CLIP;
    const p::vec3 hc = p::load(rm.hc);
    const std::array<p::vec3, 3> pts{p::load(rm.p0), p::load(rm.p1), p::load(rm.p2)};
    for (int i = 0; i < 3; ++i) next.model_point[i] = p::sub(pts[i], hc);
    p::take_model_distances(next);
    const auto& mp = next.model_point;
    if (!p::checked_base(p::sub(mp[1], mp[0]), p::sub(mp[2], mp[0]), next.model_base)) {
        ovx_int_log_message("Incorrect model dimmensions - can't create orthonormal base!\n");
        return false;
    }
    next.center_base = next.model_base;
    next.last_angles = {}; // the model's own frame is the reference again
    next.model_ref = p::mul(next.model_base, p::sub(p::vec3{}, mp[0]));
    // The legacy rotation finds the head centre itself for the model in its own frame.
    next.center_ref = hc;
    if (!p::cbase_of(pts[0], pts[1], pts[2], hc, next.c_base)) return false;
    if (p::take_reference(pts, next.c_base, next.tr_center, next.tr_rot) != p::step_reached::complete) {
        ovx_int_log_message("Head centre lies in the plane of the model points - can't take the model as reference!\n");
        return false;
    }
    s = next;
    return true;
}

bool ovx_int_is_single_point(void) {
    const p::model_kind t = p::state().type;
    return t == p::M_SINGLE || t == p::M_FACE;
}

bool ovx_int_is_face(void) { return p::state().type == p::M_FACE; }

bool ovx_int_get_cbase(const ovx_vector p0, const ovx_vector p1, const ovx_vector p2, const ovx_vector c,
                       ovx_vector cbase) {
    // A local result keeps cbase unchanged when the triangle is degenerate.
    p::vec3 out;
    if (!p::cbase_of(p::load(p0), p::load(p1), p::load(p2), p::load(c), out)) return false;
    p::store(out, cbase);
    return true;
}

bool ovx_int_center(const ovx_vector rp0, const ovx_vector rp1, const ovx_vector rp2,
                    const ovx_vector cntr_base, ovx_vector center, ovx_matrix tr) {
    p::vec3 c;
    p::mat3 t;
    const p::step_reached r =
        p::take_reference({p::load(rp0), p::load(rp1), p::load(rp2)}, p::load(cntr_base), c, t);
    // The centre is written as soon as it is known, even when the transform then fails.
    if (r != p::step_reached::no_base) p::store(c, center);
    // On centre_only the local t was never assigned, so it must not be copied out.
    if (r == p::step_reached::complete) p::store(t, tr);
    return r == p::step_reached::complete;
}

bool ovx_int_get_pose(const ovx_vector rp0, const ovx_vector rp1, const ovx_vector rp2,
                      const ovx_vector cntr_base, const ovx_vector center, const ovx_matrix tr,
                      double angles[3], ovx_vector trans) {
    p::vec3 a;
    p::vec3 t;
    const p::step_reached r = p::pose_against({p::load(rp0), p::load(rp1), p::load(rp2)},
                                              p::load(cntr_base), p::load(center), p::load(tr), a, t);
    // The translation is known before the rotation is tested, so it is delivered even when the
    // rotation is not finite. The angles are set only on complete; storing them earlier would copy
    // unset values.
    if (r != p::step_reached::no_base) p::store(t, trans);
    if (r == p::step_reached::complete) p::store(a, angles);
    return r == p::step_reached::complete;
}

} // extern "C"
