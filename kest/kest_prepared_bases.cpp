// Curves and surfaces read once for all the points and edges given on them within one pass.
#include "kest/kest_prepared_bases.h"

const KestFileCurve* KestPreparedBases::curve(stp_curve* basis, stp_representation* representation, std::string* why)
{
    return take(curves_[kest_parameter_curve(basis)], basis, representation, why);
}

KestFileSurface* KestPreparedBases::surface(stp_surface* basis, stp_representation* representation, std::string* why)
{
    return take(surfaces_[basis], basis, representation, why);
}
