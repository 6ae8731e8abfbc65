// Curves and surfaces read once for all the points and edges given on them within one pass.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>

#include "kest/kest_curve_parameters.h"
#include "kest/kest_file_surface.h"

class stp_curve;
class stp_representation;
class stp_surface;

// Many vertices or pcurve edges on one long B-spline or swept surface would rebuild it once each,
// a cost of their count times its size. One pass (of one representation) keeps each basis built
// once, with its point solver. Not for sharing between threads: a solver grows as it is used.
class KestPreparedBases {
public:
    // The curve prepared, or null with why it could not be. Trimmed and surface curves share their
    // basis's: a curve reads only the parameters of that one.
    const KestFileCurve* curve(stp_curve* basis, stp_representation* representation, std::string* why);
    // The surface prepared, or null with why it could not be (empty where its builder reported it).
    KestFileSurface* surface(stp_surface* basis, stp_representation* representation, std::string* why);

private:
    template <class T>
    struct Entry {
        bool tried = false;
        std::unique_ptr<T> item;
        std::string why;
    };
    // The entry's item, prepared from `basis` on the first call.
    template <class T, class Basis>
    static T* take(Entry<T>& entry, Basis* basis, stp_representation* representation, std::string* why)
    {
        if (!entry.tried) {
            entry.tried = true;
            entry.item.reset(new T());
            if (!entry.item->prepare(basis, representation, &entry.why)) entry.item.reset();
        }
        if (!entry.item) *why = entry.why;
        return entry.item.get();
    }
    std::unordered_map<const stp_curve*, Entry<KestFileCurve>> curves_;
    std::unordered_map<const stp_surface*, Entry<KestFileSurface>> surfaces_;
};
