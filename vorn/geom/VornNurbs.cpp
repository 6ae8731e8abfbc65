// VornNurbs: sharing, sizes, control points, knots, evaluation, transformation, reversal, reparameterisation.
#include "vorn/geom/VornNurbs.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "vorn/core/VornMessage.h"
#include "vorn/geom/VornTransform.h"
#include "vorn/geom/dt_nurbs.h"
#include "vorn/geom/nurbs_eval.h"

namespace {

// Reads, evaluates and edits a packed spline array through handles that may share one record. Size
// queries go through sizesReady, which lets getSizes parse the array header once and keep orders,
// counts and ranges in the record; point reads and evaluation then work from that cache. Edits
// call makeUnique before touching the array, and those that move knots also drop or re-read the
// cached sizes, because eval clamps to the cached range. The control-point box is a second cache,
// which makeUnique and allocate clear.
std::atomic<bool> g_kitSilenced{false};

// Asks for at least one double, since malloc(0) may answer null and would look like a failure. The
// memory comes from malloc, so it must go back through free, as release and allocate do.
double* newArray(uint32_t n) { return static_cast<double*>(std::malloc(sizeof(double) * (n ? n : 1))); }

void resetBox(VornNurbsRecord* r) { r->box = VornBox3(); }

}  // namespace

void vorn_nurbs_silence_kit()
{
    bool expected = false;
    // Only the caller that flips the flag from false to true reaches DTERR, even when several
    // threads build their first handle together.
    if (g_kitSilenced.compare_exchange_strong(expected, true)) DTERR(-5);
}

VornNurbs::VornNurbs() { vorn_nurbs_silence_kit(); }

VornNurbs::VornNurbs(const VornNurbs& other) : record_(other.record_)
{
    vorn_nurbs_silence_kit();
    if (record_) ++record_->refCount;
}

VornNurbs& VornNurbs::operator=(const VornNurbs& other)
{
    // Comparing records covers self-assignment too. Without this test, release could free the very
    // record about to be shared.
    if (record_ == other.record_) return *this;
    release();
    record_ = other.record_;
    if (record_) ++record_->refCount;
    return *this;
}

VornNurbs::~VornNurbs() { release(); }

void VornNurbs::assign(const VornNurbs& source)
{
    if (&source == this) return;
    *this = source;
}

void VornNurbs::release()
{
    if (!record_) return;
    if (record_->refCount <= 1) {
        std::free(record_->array);
        delete record_;
    } else {
        --record_->refCount;
    }
    record_ = nullptr;
}

// Reuses a private record, or leaves a shared one to its other handles and starts a new one. The
// new array is obtained before anything is given up, so a null answer leaves the handle as it was.
// Growing does not copy the old doubles; they survive only when the capacity already suffices.
VornNurbsRecord* VornNurbs::allocate(uint32_t n)
{
    if (record_ && record_->refCount <= 1) {
        if (record_->capacity < n || !record_->array) {
            double* array = newArray(n);
            if (!array) return nullptr;
            std::free(record_->array);
            record_->array = array;
            record_->capacity = n;
        }
        record_->size = n;
    } else {
        double* array = newArray(n);
        if (!array) return nullptr;
        if (record_) --record_->refCount;
        record_ = new VornNurbsRecord();
        record_->array = array;
        record_->capacity = record_->size = n;
    }
    // The caller is about to write a new header and coefficients, so nothing cached from the old
    // array may be used.
    record_->sizesValid = 0;
    resetBox(record_);
    return record_;
}

void VornNurbs::makeUnique()
{
    if (!record_) return;
    if (record_->refCount > 1) {
        double* array = newArray(record_->size);
        if (!array) return;
        // The copy takes the cached sizes and header along. They stay valid because the array
        // contents are identical; only the count, array and capacity need correcting.
        VornNurbsRecord* copy = new VornNurbsRecord(*record_);
        std::memcpy(array, record_->array, sizeof(double) * record_->size);
        --record_->refCount;
        copy->refCount = 1;
        copy->array = array;
        copy->capacity = record_->size;
        record_ = copy;
    }
    // Callers are about to change control points or knots, so the box is dropped even when no copy
    // was needed.
    resetBox(record_);
}

// Parses the header and fills the record's tables, whatever sizesValid says. It is const because
// only the shared record changes, not the handle. Any failure leaves sizesValid at 0, so the next
// query tries again.
int VornNurbs::getSizes() const
{
    if (!record_) return 0;
    int32_t params = 0;
    DtHeader h;
    int32_t code = dt_read_header(record_->array, &h);
    // An array shorter than its own header says cannot be read safely.
    if (!code && static_cast<uint32_t>(h.total) > record_->size) code = kDtNoRoom;
    if (!code)
        code = DTGETS(record_->array, 4, &params, nullptr, nullptr, record_->orders, record_->counts,
                      record_->lower, record_->upper);
    if (code) {
        vorn_error(vorn_errors(), "internal getting sizes from NURBS\n");
        record_->sizesValid = 0;
        return 0;
    }
    record_->header = h;
    record_->sizesValid = 1;
    return 1;
}

namespace {

// Gate for code that reads the cached tables: false for an empty handle, otherwise it parses the
// sizes on first use.
bool sizesReady(const VornNurbsRecord* r, const VornNurbs& n) { return r && (r->sizesValid || n.getSizes()); }

}  // namespace

int32_t VornNurbs::parameterCount() const
{
    if (!record_ || !record_->array || record_->size < 1) return 0;
    return static_cast<int32_t>(record_->array[0]);
}

bool VornNurbs::isRational() const { return record_ && record_->size > 1 && record_->array[1] < 0.0; }

int32_t VornNurbs::controlPointCount() const
{
    if (!record_) return 0;
    if (!sizesReady(record_, *this)) return -1;
    const int32_t m = parameterCount();
    int32_t n = 1;
    // The net size is the product over the parameters: 4 by 3 points give 12. An empty handle
    // gives 0 and an unreadable header -1, so callers test for a negative count.
    for (int32_t i = 0; i < m; ++i) n *= record_->counts[i];
    return n;
}

int32_t VornNurbs::controlPointCountU() const
{
    if (!record_) return 0;
    return sizesReady(record_, *this) ? record_->counts[0] : -1;
}

int32_t VornNurbs::controlPointCountV() const
{
    if (!record_) return 0;
    return sizesReady(record_, *this) ? record_->counts[1] : -1;
}

int32_t VornNurbs::orderU() const { return sizesReady(record_, *this) ? record_->orders[0] : -1; }
int32_t VornNurbs::orderV() const { return sizesReady(record_, *this) ? record_->orders[1] : -1; }
double VornNurbs::minU() const { return sizesReady(record_, *this) ? record_->lower[0] : kVornUnset; }
double VornNurbs::maxU() const { return sizesReady(record_, *this) ? record_->upper[0] : kVornUnset; }
double VornNurbs::minV() const { return sizesReady(record_, *this) ? record_->lower[1] : kVornUnset; }
double VornNurbs::maxV() const { return sizesReady(record_, *this) ? record_->upper[1] : kVornUnset; }

int32_t VornNurbs::requiredSize() const
{
    if (!record_ || record_->size < 2) return -1;
    const double m = record_->array[0];
    if (m > 2) {
        vorn_fatal(vorn_errors(), "VornNurbs::requiredSize: unimplemented case parameters > 2");
        return -1;
    }
    if (!sizesReady(record_, *this)) return -1;
    const int32_t params = static_cast<int32_t>(m);
    const double d = record_->array[1];
    // Two leading values and three per parameter come before the knots. A plain 3D curve of order
    // 4 with 4 points needs 5 + 8 knots + 3 * 4 = 25 doubles; the rational one, with -4 in
    // position 1, needs 5 + 8 + 16 = 29.
    int64_t total = 2 + 3 * params;
    int64_t points = 1;
    for (int32_t i = 0; i < params; ++i) {
        total += record_->counts[i] + record_->orders[i];
        points *= record_->counts[i];
    }
    total += static_cast<int64_t>(d < 0 ? -d : d) * points;
    return total > INT32_MAX ? -1 : static_cast<int32_t>(total);
}

namespace {

// As getRaw below, from a header already read: what DTCTLP checks and gives, without reading it again.
int32_t getRawWith(const DtHeader& h, const double* array, int32_t index, double out[4])
{
    if (index < 0 || index >= h.pointCount) return kDtBadIndex;
    // Coefficients are stored one coordinate at a time: all x, then all y, and so on, with the
    // weights last. With 4 rational 3D points, point 1 has x at offset 1, y at 5, z at 9 and w at
    // 13.
    const double* coef = array + h.coefStart + index;
    const int32_t stride = h.pointCount, dim = h.cartesian;
    const double w = h.rational ? coef[dim * stride] : 1.0;
    if (h.rational && w == 0.0) return kDtZeroWeight;
    // The stored coordinates are already multiplied by the weight, so dividing gives the Cartesian
    // point. getCP multiplies it back.
    for (int32_t j = 0; j < 3; ++j) out[j] = j < dim ? coef[j * stride] / w : 0.0;
    out[3] = w;
    return kDtOk;
}

// Control points travel as x, y, z, w; a planar spline stores x, y and takes z = 0.
int32_t getRaw(const VornNurbsRecord* record, int32_t index, double out[4])
{
    if (record->sizesValid) return getRawWith(record->header, record->array, index, out);
    double* array = record->array;
    const double d = array[1];
    // A negative range dimension counts the weight as well: -4 means three coordinates plus a
    // weight, while 2 means a plain planar spline.
    const int32_t cartesian = d < 0 ? static_cast<int32_t>(-d) - 1 : static_cast<int32_t>(d);
    if (cartesian == 3) return DTCTLP(array, index + 1, ">", 4, out);
    double tmp[4];
    const int32_t code = DTCTLP(array, index + 1, ">", cartesian + 1, tmp);
    if (code) return code;
    for (int32_t j = 0; j < 3; ++j) out[j] = j < cartesian ? tmp[j] : 0.0;
    out[3] = tmp[cartesian];
    return kDtOk;
}

int32_t putRaw(double* array, int32_t index, const double in[4])
{
    const double d = array[1];
    const int32_t cartesian = d < 0 ? static_cast<int32_t>(-d) - 1 : static_cast<int32_t>(d);
    double tmp[4] = {in[0], in[1], in[2], in[3]};
    if (cartesian != 3) {
        if (cartesian < 1 || cartesian > 3) return kDtBadDimension;
        // The weight goes straight after the last stored coordinate. For a planar spline it takes
        // the place of z in tmp[2], so z is discarded.
        tmp[cartesian] = in[3];
    }
    return DTCTLP(array, index + 1, "<", cartesian + 1, tmp);
}

}  // namespace

int VornNurbs::getControlPointRaw(double out[4], int32_t index) const
{
    if (!record_ || getRaw(record_, index, out)) {
        vorn_error(vorn_errors(), "Have error getCP raw: idx=%d\n", index);
        return 0;
    }
    return 1;
}

int VornNurbs::getControlPointRawUV(double out[4], int32_t i, int32_t j) const
{
    if (!sizesReady(record_, *this)) return 0;
    // The u index runs fastest: with 4 points in u, (1, 2) is index 9. An i out of range must be
    // refused here, since it would land on a point of another row; a bad j leaves the net and
    // getRaw refuses it.
    if (i < 0 || i >= record_->counts[0] || getRaw(record_, j * record_->counts[0] + i, out)) {
        vorn_error(vorn_errors(), "Have error get CP raw: u=%d v=%d\n", i, j);
        return 0;
    }
    return 1;
}

int VornNurbs::getCP(double out[4], int32_t index) const
{
    if (!record_ || getRaw(record_, index, out)) {
        vorn_error(vorn_errors(), "Have error getCP: idx=%d\n", index);
        return 0;
    }
    if (out[3] == 0.0) {
        vorn_error(vorn_errors(), "Control point weight == 0");
        return 0;
    }
    for (int32_t j = 0; j < 3; ++j) out[j] *= out[3];
    return 1;
}

int VornNurbs::putControlPointRaw(const double in[4], int32_t index)
{
    // This also clears the cached box. The cached sizes stay, because a new point value changes no
    // order, count or knot.
    makeUnique();
    if (in[3] == 0.0) {
        vorn_error(vorn_errors(), "VornNurbs::putControlPointRaw: weight == 0");
        return 0;
    }
    if (!record_ || putRaw(record_->array, index, in)) {
        vorn_error(vorn_errors(), "putControlPointRaw: Have error at idx=%d\n", index);
        return 0;
    }
    return 1;
}

int VornNurbs::getControlPointBox(VornBox3* out) const
{
    if (!record_) return 0;
    // The box is computed once and kept in the record, so handles sharing it reuse the result. It
    // is stored only after every point has been read, and it replaces whatever the caller's box
    // held.
    if (!vorn_box3_is_set(record_->box)) {
        const int32_t n = controlPointCount();
        if (n < 0) return 0;
        VornBox3 box;
        for (int32_t i = 0; i < n; ++i) {
            double p[4];
            if (!getControlPointRaw(p, i)) return 0;
            vorn_box3_add_xyz(&box, p[0], p[1], p[2]);
        }
        record_->box = box;
    }
    if (out) *out = record_->box;
    return 1;
}

int VornNurbs::getKnots(VornVec<double>& list, int parameter) const
{
    int32_t count = 0;
    bool ok = sizesReady(record_, *this) && parameter >= 1 && parameter <= parameterCount();
    if (ok) {
        const int32_t room = record_->counts[parameter - 1] + record_->orders[parameter - 1];
        list.clear();
        // DTKNOT writes into the reserved storage while the list still counts as empty. The append
        // loop then puts each value back in its own place to raise the count, which relies on the
        // room reserved here.
        ok = list.reserve(static_cast<uint32_t>(room) ? room : 1) &&
             DTKNOT(record_->array, parameter, room, list.items(), &count) == kDtOk;
        if (ok)
            for (int32_t i = 0; i < count; ++i) list.append(list.items()[i]);
    }
    if (!ok) {
        vorn_error(vorn_errors(), "Could not get knots of NURBS");
        return 0;
    }
    return 1;
}

namespace {

// The record must already be private. The header is read afresh, and the list must hold exactly
// count plus order knots, so the copy cannot run into the neighbouring data.
int putKnots(VornNurbs& n, VornNurbsRecord* r, const VornVec<double>& list, int parameter, const char* message)
{
    DtHeader h;
    if (!r || dt_read_header(r->array, &h) || parameter > h.params ||
        list.count() != static_cast<uint32_t>(h.count[parameter - 1] + h.order[parameter - 1])) {
        vorn_error(vorn_errors(), "%s", message);
        return 0;
    }
    std::memcpy(r->array + h.knotStart[parameter - 1], list.items(), sizeof(double) * list.count());
    // The cached range may have moved with the knots.
    r->sizesValid = 0;
    return 1;
}

}  // namespace

int VornNurbs::putKnotsU(const VornVec<double>& list)
{
    makeUnique();
    return putKnots(*this, record_, list, 1, "putKnotsU: bad size\n");
}

int VornNurbs::putKnotsV(const VornVec<double>& list)
{
    makeUnique();
    return putKnots(*this, record_, list, 2, "putKnotsV: bad size\n");
}

int get_breakpoints(VornVec<double>& list, const VornNurbs& spline, int parameter)
{
    list.clear();
    DtHeader h;
    int32_t code = spline.isEmpty() ? kDtBadParamCount : dt_read_header(spline.data(), &h);
    if (!code && (parameter < 1 || parameter > h.params)) code = kDtBadParamNumber;
    if (!code) {
        // Room for the case where no knot repeats. Knots 0 0 1 3 3 give only the three values 0, 1
        // and 3.
        const int32_t room = h.count[parameter - 1] + h.order[parameter - 1];
        std::vector<double> values(room);
        std::vector<int32_t> mult(room);
        int32_t count = 0;
        code = DTBRKB(spline.data(), parameter, room, values.data(), mult.data(), &count);
        if (!code)
            for (int32_t i = 0; i < count; ++i) list.append(values[i]);
    }
    if (code) {
        vorn_error(vorn_errors(), "Got error in get_breakpoints\n");
        return 0;
    }
    return 1;
}

int VornNurbs::getBreakpoints(VornVec<double>& list) const { return get_breakpoints(list, *this, 1); }

int VornNurbs::eval(double out[3], double u, double v) const
{
    if (!sizesReady(record_, *this)) return 0;
    u = u > record_->upper[0] ? record_->upper[0] : u;
    u = u < record_->lower[0] ? record_->lower[0] : u;
    const int32_t m = parameterCount();
    if (m > 1) {
        v = v > record_->upper[1] ? record_->upper[1] : v;
        v = v < record_->lower[1] ? record_->lower[1] : v;
    } else {
        v = 0.0;
    }
    // Evaluates into a local, so out keeps its old values when evaluation fails.
    double p[3] = {0, 0, 0};
    // As DTNPVL evaluates one point, with the header read once with the sizes.
    double* spanCache = record_->array + 2 + 2 * record_->header.params;
    if (dt_eval_point_cached(record_->array, record_->header, u, v, p, spanCache)) {
        vorn_error(vorn_errors(), "VornNurbs::eval error at (%.15g,%.15g)", u, v);
        return 0;
    }
    out[0] = p[0];
    out[1] = p[1];
    out[2] = p[2];
    return 1;
}

int VornNurbs::evalLine(double* out, const double* uv, int n, int fixed) const
{
    constexpr int kMost = 16;
    // The shared-line path needs a 3D surface and at most 16 pairs, the size of params. Anything
    // else goes point by point through eval.
    if (n > kMost || !sizesReady(record_, *this) || parameterCount() != 2 || record_->header.cartesian != 3) {
        for (int i = 0; i < n; ++i)
            if (!eval(out + 3 * i, uv[2 * i], uv[2 * i + 1])) return i;
        return n;
    }
    // Clamped as eval clamps them.
    double params[2 * kMost];
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < 2; ++j) {
            double t = uv[2 * i + j];
            t = t > record_->upper[j] ? record_->upper[j] : t;
            t = t < record_->lower[j] ? record_->lower[j] : t;
            params[2 * i + j] = t;
        }
    }
    int32_t code = 0;
    const DtHeader& h = record_->header;
    double* spanCache = record_->array + 2 + 2 * h.params;
    const int got = dt_eval_line_points(record_->array, h, params, n, fixed, out, spanCache, &code);
    if (got < n)
        vorn_error(vorn_errors(), "VornNurbs::eval error at (%.15g,%.15g)", params[2 * got], params[2 * got + 1]);
    return got;
}

int VornNurbs::evalDeriv(double point[3], double deriv[3], double t) const
{
    double D[2 * 3] = {0, 0, 0, 0, 0, 0};
    if (!record_ || vorn_nurbs_eval_derivs(record_->array, t, 1, D)) {
        vorn_error(vorn_errors(), "VornNurbs::eval error at (%.15g,%.15g)", t, 0.0);
        return 0;
    }
    // D holds the point's dim coordinates and then the derivative's: for a planar curve D[0..1]
    // and D[2..3], with z answered as 0.
    const int32_t dim = isRational() ? static_cast<int32_t>(-record_->array[1]) - 1
                                     : static_cast<int32_t>(record_->array[1]);
    for (int32_t j = 0; j < 3; ++j) {
        if (point) point[j] = j < dim ? D[j] : 0.0;
        if (deriv) deriv[j] = j < dim ? D[dim + j] : 0.0;
    }
    return 1;
}

int VornNurbs::evalDerivs(double point[3], double du[3], double dv[3], double u, double v) const
{
    double p[3] = {0, 0, 0}, a[3] = {0, 0, 0}, b[3] = {0, 0, 0};
    // Uses the cached header when it is current; otherwise the other routine works from the array
    // alone, and the cache stays unfilled.
    const int32_t code = !record_          ? kDtBadParamCount
                         : record_->sizesValid ? dt_eval_surface_derivs(record_->array, record_->header, u, v, p, a, b)
                                               : vorn_nurbs_eval_surface_derivs(record_->array, u, v, p, a, b);
    if (code) {
        vorn_error(vorn_errors(), "VornNurbs::eval error at (%.15g,%.15g)", u, v);
        return 0;
    }
    for (int32_t j = 0; j < 3; ++j) {
        if (point) point[j] = p[j];
        if (du) du[j] = a[j];
        if (dv) dv[j] = b[j];
    }
    return 1;
}

int VornNurbs::transform(const VornTransform* matrix)
{
    const int32_t n = controlPointCount();
    if (n < 0) return 0;
    for (int32_t i = 0; i < n; ++i) {
        double p[4];
        if (!getControlPointRaw(p, i)) return 0;
        // Control points are moved in Cartesian form and their weights written back with them. The
        // first failure stops the loop, leaving earlier points already moved.
        vorn_transform_apply_point(p, matrix, p);
        if (!putControlPointRaw(p, i)) return 0;
    }
    return 1;
}

int VornNurbs::reverse()
{
    makeUnique();
    if (!sizesReady(record_, *this) || parameterCount() != 1) return 0;
    const int32_t n = controlPointCount();
    // All points are copied out first, because writing in reverse order overwrites points still to
    // be read.
    std::vector<double> pts(static_cast<size_t>(n) * 4);
    for (int32_t i = 0; i < n; ++i)
        if (!getControlPointRaw(&pts[i * 4], i)) return 0;
    for (int32_t i = 0; i < n; ++i)
        if (!putControlPointRaw(&pts[(n - 1 - i) * 4], i)) return 0;
    const int32_t N = record_->counts[0] + record_->orders[0];
    const double lo = record_->lower[0], hi = record_->upper[0];
    double* t = record_->array + 5;
    std::vector<double> old(t, t + N);
    // Mirrors the knots within the same range, so the point once at t is now at lo + hi - t. Over
    // 0 to 3, knots 0 0 1 3 3 become 0 0 2 3 3.
    for (int32_t j = 0; j < N; ++j) t[j] = lo + hi - old[N - 1 - j];
    // Re-reads the header and ranges from the changed array instead of leaving the old cache
    // marked valid.
    if (!getSizes()) return 0;
    return 1;
}

int VornNurbs::reparameterize(int parameter, double a, double b)
{
    makeUnique();
    if (!record_) return 0;
    record_->sizesValid = 0;
    DtHeader h;
    // The parameter counts from 0 here, unlike getKnots, which counts from 1.
    if (dt_read_header(record_->array, &h) || parameter < 0 || parameter >= h.params) return 0;
    double* t = record_->array + h.knotStart[parameter];
    const int32_t L = h.count[parameter] + h.order[parameter];
    const double first = t[0], last = t[L - 1];
    // A range without length would divide by zero below; written this way, the test also refuses
    // NaN knots.
    if (!(last > first)) return 0;
    // Moving knots 0 to 4 onto 10 to 12 gives f = 0.5, so knot 1 becomes 10.5.
    const double f = (b - a) / (last - first);
    // Repeated end knots stay exactly equal: the ends map to a and b without rounding.
    for (int32_t i = 0; i < L; ++i) t[i] = t[i] == last ? b : (t[i] - first) * f + a;
    return 1;
}
