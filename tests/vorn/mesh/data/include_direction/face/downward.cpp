// Fixture of the include-direction check: the dispatch's folder including the store and its own
// folder, both allowed; the check must not name this file.
#include "vorn/mesh/face/VornMeshFaceInput.h"
#include "vorn/mesh/store/VornMesh.h"
