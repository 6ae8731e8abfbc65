// A bound on the reference chains Kest follows while it builds one shape (an oriented edge's edge, a
// composite curve's segments, a surface curve's 3D curve, ...). A file may make such a chain loop back
// on itself; without a bound that is a stack overflow.
#pragma once

class VornObject;

// Depth of chain steps on this thread. No real model nests these references more than a handful of
// levels, so a deeper chain is a cycle (or a file made to exhaust the stack).
constexpr int kKestChainLimit = 100;

// One step along a chain, for the lifetime of the guard. When the step goes past the limit, `ok()` is
// false and the cut is reported once, naming the instance where it was cut (a cycle met again by another
// walk is not reported again).
class KestChainGuard {
public:
    explicit KestChainGuard(const VornObject* at);
    ~KestChainGuard();
    KestChainGuard(const KestChainGuard&) = delete;
    KestChainGuard& operator=(const KestChainGuard&) = delete;

    bool ok() const { return ok_; }

private:
    bool ok_;
};
