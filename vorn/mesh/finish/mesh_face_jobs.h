// A mesh's face jobs run as one on the job manager's workers: submitted (the faceting start marked
// for the settling), waited for in face order, and the mesh settled once every face is done.
#pragma once

#include <cstdint>

class VornMesh;
class VornMeshJob;

// Submits a job, its sub-jobs and the jobs of its dependent meshes; 0 for null or a job already
// submitted, else 1.
int vorn_mesh_submit_job(VornMeshJob* job);
// Submits every face job of a mesh; 0 for null or a mesh whose faces are all done.
int vorn_mesh_submit_jobs(VornMesh* mesh);
// Moves the mesh's waiting jobs to the head of "wait".
void vorn_mesh_promote_jobs(VornMesh* mesh);
// Waits for every face job of a mesh, then settles the mesh (see vorn_mesh_settle). progress, when
// given, is told (faces done, faces) as the faces are waited for in order. What a face job threw
// (std::bad_alloc) is thrown again here, once every job of the mesh is done.
void vorn_mesh_wait_jobs(VornMesh* mesh, void (*progress)(uint32_t done, uint32_t total) = nullptr);
