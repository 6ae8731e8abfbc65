// Chains of a section: the vertex graph of cut points, its chains, their direction vote, branch pairing and splicing.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "vorn/core/VornVec.h"

class VornMeshSection;
class VornMeshTopology;

// Node i is cut point i. Two slots per node: both none, no neighbour; first set, one neighbour;
// both set, two; first none and second k, the neighbours are overflow list k.
struct VornChainGraph {
    VornVec<uint32_t> slots;
    std::vector<std::vector<uint32_t>> overflow;
};

// Node numbers in order; first == last marks a closed chain; an empty chain is deleted.
using VornChain = std::vector<uint32_t>;
using VornChainList = std::vector<VornChain>;

// Nodes that open chains arrive at (in) and leave from (out).
struct VornBranchRecord {
    uint32_t node;
    std::vector<uint32_t> in;
    std::vector<uint32_t> out;
};

void vorn_chain_graph_init(VornChainGraph& graph, uint32_t n);
void vorn_chain_graph_link(VornChainGraph& graph, uint32_t a, uint32_t b);
uint32_t vorn_chain_graph_degree(const VornChainGraph& graph, uint32_t node);
// Neighbour k of a node (k below its degree).
uint32_t vorn_chain_graph_neighbour(const VornChainGraph& graph, uint32_t node, uint32_t k);
// Maximal chains between end and branch nodes, and closed rings; 1, or 0 on a malformed graph.
int vorn_chain_graph_extract(const VornChainGraph& graph, VornChainList& chains);
void vorn_chain_graph_free(VornChainGraph& graph);

// 1 when the chain runs the way of Z x n of the facets it crosses (material on its left), else 0;
// each segment votes with its length.
int vorn_chain_vote(const double* Z, const VornMeshTopology& topology, const VornMeshSection& section,
                    const VornChain& chain);

// Records in the order their nodes are first met, with the record of each node.
struct VornBranchRecords {
    std::vector<VornBranchRecord> list;
    std::unordered_map<uint32_t, uint32_t> index;
};

void vorn_branch_add(VornBranchRecords& records, uint32_t node, uint32_t chain, int out);
// For each in chain of the record, the out chain it continues into (none when unpaired); 0 on failure.
int vorn_branch_pair(std::vector<uint32_t>& pairs, const VornBranchRecord& record, const VornMeshSection& section,
                     const VornChainList& chains);
// Joins chains along the (in, out) links; chains in shared are copied into every loop through them.
// 1, or 0 (failure set to a fixed text) when the chains do not join.
int vorn_chain_splice(VornChainList& chains, const std::vector<uint32_t>& links, std::vector<int32_t>& directions,
                      const std::vector<uint32_t>& shared, const char** failure);

// Splits each closed chain where it passes a node a second time into the closed chains it is made of;
// each keeps its parent's direction, so the windings they add up to stay the same. Nodes are below `nodes`.
void vorn_chain_split_at_repeats(VornChainList& chains, std::vector<int32_t>& directions, uint32_t nodes);

// The whole road from graph to loops: loops gets the cut points of each written loop with none
// between loops and openFlags one flag per loop. 1, or 0 when the loops could not be built.
int vorn_section_build_loops(VornVec<uint32_t>& loops, VornVec<int32_t>& openFlags, const VornChainGraph& graph,
                             const double* Z, const VornMeshTopology& topology, VornMeshSection& section,
                             int keepOpen, double tol);
