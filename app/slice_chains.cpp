// Chains of a section: graph extraction, direction vote, branch pairing and splicing.
#include "app/slice_chains.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "app/VornMeshSection.h"
#include "app/VornMeshTopology.h"
#include "app/section_messages.h"
#include "app/slice_loops.h"
#include "vorn/geom/points.h"

void vorn_chain_graph_init(VornChainGraph& graph, uint32_t n)
{
    graph.overflow.clear();
    graph.slots.clear();
    graph.slots.reserve(2 * n + 2);
    for (uint32_t i = 0; i < 2 * n; ++i) graph.slots.append(kVornNone);
}

void vorn_chain_graph_free(VornChainGraph& graph)
{
    graph.overflow.clear();
    graph.slots.free();
}

namespace {

void add_neighbour(VornChainGraph& graph, uint32_t a, uint32_t b)
{
    uint32_t* s = graph.slots.items() + 2 * a;
    if (s[0] == kVornNone && s[1] == kVornNone) {
        s[0] = b;
    } else if (s[1] == kVornNone) {
        s[1] = b;
    } else if (s[0] != kVornNone) {
        graph.overflow.push_back({s[0], s[1], b});
        s[0] = kVornNone;
        s[1] = static_cast<uint32_t>(graph.overflow.size() - 1);
    } else {
        graph.overflow[s[1]].push_back(b);
    }
}

}  // namespace

void vorn_chain_graph_link(VornChainGraph& graph, uint32_t a, uint32_t b)
{
    const uint32_t high = std::max(a, b);
    while (graph.slots.count() < 2 * (high + 1)) graph.slots.append(kVornNone);
    add_neighbour(graph, a, b);
    add_neighbour(graph, b, a);
}

uint32_t vorn_chain_graph_degree(const VornChainGraph& graph, uint32_t node)
{
    if (2 * node + 1 >= graph.slots.count()) return 0;
    const uint32_t s0 = graph.slots[2 * node], s1 = graph.slots[2 * node + 1];
    if (s0 == kVornNone) return s1 == kVornNone ? 0 : static_cast<uint32_t>(graph.overflow[s1].size());
    return s1 == kVornNone ? 1 : 2;
}

uint32_t vorn_chain_graph_neighbour(const VornChainGraph& graph, uint32_t node, uint32_t k)
{
    const uint32_t s0 = graph.slots[2 * node], s1 = graph.slots[2 * node + 1];
    if (s0 == kVornNone) return graph.overflow[s1][k];
    return k == 0 ? s0 : s1;
}

namespace {

// The walk from c coming from p; false when it runs longer than the graph has nodes.
bool walk_chain(const VornChainGraph& graph, std::vector<uint8_t>& visited, VornChain& chain, uint32_t c, uint32_t p)
{
    const uint32_t nodes = graph.slots.count() / 2;
    const uint32_t first = c;
    for (uint32_t steps = 0; steps <= nodes; ++steps) {
        chain.push_back(c);
        visited[c] = 1;
        const uint32_t degree = vorn_chain_graph_degree(graph, c);
        if (degree != 2) return true;
        const uint32_t n0 = vorn_chain_graph_neighbour(graph, c, 0);
        const uint32_t n1 = vorn_chain_graph_neighbour(graph, c, 1);
        uint32_t next;
        if (n0 == p) {
            next = n1;
        } else if (n1 == p) {
            next = n0;
        } else {
            return true;
        }
        if (visited[next]) {
            if (next != first) chain.push_back(next);
            return true;
        }
        p = c;
        c = next;
    }
    return false;
}

}  // namespace

int vorn_chain_graph_extract(const VornChainGraph& graph, VornChainList& chains)
{
    const uint32_t nodes = graph.slots.count() / 2;
    std::vector<uint8_t> visited(nodes, 0);
    for (uint32_t j = 0; j < nodes; ++j) {
        const uint32_t degree = vorn_chain_graph_degree(graph, j);
        if (degree == 0) {
            visited[j] = 1;
            continue;
        }
        if (degree == 2) continue;
        visited[j] = 1;
        for (uint32_t k = 0; k < degree; ++k) {
            const uint32_t a = vorn_chain_graph_neighbour(graph, j, k);
            if (vorn_chain_graph_degree(graph, a) < 3) {
                if (visited[a]) continue;
                VornChain chain{j};
                if (!walk_chain(graph, visited, chain, a, j)) return 0;
                chains.push_back(std::move(chain));
            } else if (j < a) {
                chains.push_back({j, a});
            }
        }
    }
    for (uint32_t k = 0; k < nodes; ++k) {
        if (visited[k]) continue;
        const uint32_t degree = vorn_chain_graph_degree(graph, k);
        if (degree == 0) continue;
        if (degree != 2) return 0;
        VornChain chain;
        if (!walk_chain(graph, visited, chain, k, vorn_chain_graph_neighbour(graph, k, 0))) return 0;
        chain.push_back(k);
        chains.push_back(std::move(chain));
    }
    return 1;
}

namespace {

// +1 forward, -1 backward, 0 no vote, for the move D across a facet.
int facet_vote(const double* Z, const VornMeshTopology& topology, uint32_t facet, const double* D)
{
    double n[3], c[3];
    topology.facetNormal(n, facet);
    vorn_vec3_cross(c, Z, n);
    if (vorn_vec3_length(c) < 1e-8) return 0;
    return vorn_vec3_dot(c, D) > 0 ? 1 : -1;
}

int edge_vote(const double* Z, const VornMeshTopology& topology, uint32_t edge, const double* D)
{
    double m0[3], m1[3], c0[3], c1[3];
    topology.facetNormal(m0, topology.edgeFacet(edge, 0));
    topology.facetNormal(m1, topology.edgeFacet(edge, 1));
    vorn_vec3_cross(c0, Z, m0);
    vorn_vec3_cross(c1, Z, m1);
    const double l0 = vorn_vec3_length(c0), l1 = vorn_vec3_length(c1);
    if (l0 < 1e-8 && l1 < 1e-8) return 0;
    const double* c = l0 > l1 ? c0 : c1;
    return vorn_vec3_dot(c, D) > 0 ? 1 : -1;
}

int pair_vote(const double* Z, const VornMeshTopology& topology, const VornMeshSection& section, uint32_t a,
              uint32_t b)
{
    const double* pa = section.points3.items() + 3 * a;
    const double* pb = section.points3.items() + 3 * b;
    const double D[3] = {pb[0] - pa[0], pb[1] - pa[1], pb[2] - pa[2]};
    const uint32_t ka = section.kinds[a], kb = section.kinds[b];
    const uint32_t ea = section.elements[a], eb = section.elements[b];
    if (ka == VornMeshSection::kVertexPoint && kb == VornMeshSection::kVertexPoint) {
        const uint32_t edge = topology.findEdge(ea, eb);
        return edge == kVornNone ? 0 : edge_vote(Z, topology, edge, D);
    }
    if (ka == VornMeshSection::kEdgePoint && kb == VornMeshSection::kEdgePoint) {
        const uint32_t facet = topology.sharedFacet(ea, eb);
        return facet == kVornNone ? 0 : facet_vote(Z, topology, facet, D);
    }
    const uint32_t v = ka == VornMeshSection::kVertexPoint ? ea : eb;
    const uint32_t e = ka == VornMeshSection::kVertexPoint ? eb : ea;
    if (topology.edgeHasVertex(e, v)) return edge_vote(Z, topology, e, D);
    uint32_t facets[16];
    const uint32_t n = topology.edgeAllFacets(e, facets, 16);
    for (uint32_t k = 0; k < n; ++k) {
        if (topology.facetHasVertex(facets[k], v) == 1) return facet_vote(Z, topology, facets[k], D);
    }
    return 0;
}

}  // namespace

int vorn_chain_vote(const double* Z, const VornMeshTopology& topology, const VornMeshSection& section,
                    const VornChain& chain)
{
    // Each vote weighs as long as its segment: where the edges of a face are sampled densely (split
    // for chords that crossed) and the facets of its neighbours cut through each other within the
    // tolerance, a short stretch of the loop may run along many tiny segments voting against the
    // rest, and counted one by one they outvoted a whole hole into an outer loop.
    uint32_t f = 0, r = 0;
    double lf = 0.0, lr = 0.0;
    for (size_t i = 0; i + 1 < chain.size(); ++i) {
        const uint32_t a = chain[i], b = chain[i + 1];
        int vote = -1;
        double length = 0.0;
        if (a != kVornNone && b != kVornNone) {
            vote = pair_vote(Z, topology, section, a, b);
            length = vorn_pt3_distance(section.points3.items() + 3 * a, section.points3.items() + 3 * b);
        }
        if (vote == 0) continue;
        if (vote > 0) {
            ++f;
            lf += length;
        } else {
            ++r;
            lr += length;
        }
        if (f > 4 && lf > 8 * lr) return 1;
        if (r > 4 && lr > 8 * lf) return 0;
    }
    // Segments of no length (or none voting) leave the count to decide.
    if (lf != lr) return lr < lf ? 1 : 0;
    return r < f ? 1 : 0;
}

void vorn_branch_add(VornBranchRecords& records, uint32_t node, uint32_t chain, int out)
{
    auto found = records.index.emplace(node, static_cast<uint32_t>(records.list.size()));
    if (found.second) records.list.push_back({node, {}, {}});
    VornBranchRecord& record = records.list[found.first->second];
    (out ? record.out : record.in).push_back(chain);
}

namespace {

// Unit tangent at the node along the chain; false when the chain does not touch the node or is too short.
bool chain_tangent(double* d, const VornChain& chain, uint32_t node, const VornMeshSection& section)
{
    if (chain.size() < 2) return false;
    uint32_t next;
    if (chain.front() == node) {
        next = chain[1];
    } else if (chain.back() == node) {
        next = chain[chain.size() - 2];
    } else {
        vorn_section_say("Internal error: isect is not on chain\n");
        return false;
    }
    const double dx = section.points2[2 * next] - section.points2[2 * node];
    const double dy = section.points2[2 * next + 1] - section.points2[2 * node + 1];
    const double len = std::sqrt(dx * dx + dy * dy);
    d[0] = len > DBL_MIN ? dx / len : 0.0;
    d[1] = len > DBL_MIN ? dy / len : 0.0;
    return true;
}

bool tangent_zero(const double* v)
{
    return std::fabs(v[0]) < 1e-15 && std::fabs(v[1]) < 1e-15;
}

// Clockwise angle from d to v, in (0, 2 pi].
double clockwise_angle(const double* d, const double* v)
{
    const double ccw = std::atan2(d[0] * v[1] - d[1] * v[0], d[0] * v[0] + d[1] * v[1]);
    const double cw = -ccw;
    return cw > 0 ? cw : cw + 2 * 3.141592653589793;
}

// The out chain that in chain j continues into now, or none (j waits for a later round).
// d points from the node back along j. Loops keep their material on the left, so the material
// beside j lies clockwise from d up to the chain that leaves that wedge: the out chain met first
// turning clockwise from d. An in chain met before it means the wedge is not settled yet.
uint32_t branch_nearest(uint32_t j, const std::vector<double>& inT, const std::vector<double>& outT)
{
    const double* d = &inT[2 * j];
    if (tangent_zero(d)) return kVornNone;
    uint32_t bestOut = kVornNone;
    double outAngle = 0, inAngle = 10;
    for (uint32_t k = 0; k < outT.size() / 2; ++k) {
        if (tangent_zero(&outT[2 * k])) continue;
        const double a = clockwise_angle(d, &outT[2 * k]);
        if (bestOut == kVornNone || a < outAngle) {
            bestOut = k;
            outAngle = a;
        }
    }
    for (uint32_t k = 0; k < inT.size() / 2; ++k) {
        if (k == j || tangent_zero(&inT[2 * k])) continue;
        inAngle = std::min(inAngle, clockwise_angle(d, &inT[2 * k]));
    }
    if (bestOut != kVornNone && inAngle < outAngle) return kVornNone;
    return bestOut;
}

}  // namespace

int vorn_branch_pair(std::vector<uint32_t>& pairs, const VornBranchRecord& record, const VornMeshSection& section,
                     const VornChainList& chains)
{
    const size_t nIn = record.in.size(), nOut = record.out.size();
    std::vector<double> inT(2 * nIn), outT(2 * nOut);
    for (size_t k = 0; k < nIn; ++k) {
        if (!chain_tangent(&inT[2 * k], chains[record.in[k]], record.node, section)) return 0;
    }
    for (size_t k = 0; k < nOut; ++k) {
        if (!chain_tangent(&outT[2 * k], chains[record.out[k]], record.node, section)) return 0;
    }
    pairs.assign(nIn, kVornNone);
    bool paired = true;
    while (paired) {
        paired = false;
        for (uint32_t j = 0; j < nIn; ++j) {
            if (pairs[j] != kVornNone) continue;
            const uint32_t k = branch_nearest(j, inT, outT);
            if (k == kVornNone) continue;
            pairs[j] = k;
            inT[2 * j] = inT[2 * j + 1] = 0.0;
            outT[2 * k] = outT[2 * k + 1] = 0.0;
            paired = true;
        }
    }
    for (uint32_t& p : pairs) {
        if (p != kVornNone) p = record.out[p];
    }
    return 1;
}

namespace {

// Joins the chains from s along next into a new chain; 0 (failure set) when they do not connect.
int join_chains(VornChainList& chains, std::vector<int32_t>& directions, std::vector<uint32_t>& next, uint32_t s,
                const char** failure)
{
    if (s >= next.size() || next[s] == kVornNone) return 1;
    VornChain joined;
    uint32_t c = s;
    for (;;) {
        if (c >= chains.size() || chains[c].empty()) {
            vorn_section_say("NULL old chain -- should not happen\n");
            *failure = "a chain of a joined loop is missing";
            return 0;
        }
        VornChain part = chains[c];
        if (directions[c] == 0) std::reverse(part.begin(), part.end());
        if (!joined.empty()) {
            if (part.front() != joined.back()) {
                vorn_section_say("Segments are not connected\n");
                *failure = "joined chains are not connected";
                return 0;
            }
            joined.insert(joined.end(), part.begin() + 1, part.end());
        } else {
            joined = part;
        }
        const uint32_t following = c < next.size() ? next[c] : kVornNone;
        if (following != kVornNone) chains[c].clear();
        if (c < next.size()) next[c] = kVornNone;
        if (following == kVornNone || following == s) break;
        c = following;
    }
    chains.push_back(std::move(joined));
    directions.push_back(1);
    return 1;
}

}  // namespace

int vorn_chain_splice(VornChainList& chains, const std::vector<uint32_t>& links, std::vector<int32_t>& directions,
                      const std::vector<uint32_t>& shared, const char** failure)
{
    std::vector<uint32_t> next(chains.size(), kVornNone);
    std::vector<uint32_t> starts;
    uint32_t highest = 0;
    for (size_t i = 0; i + 1 < links.size(); i += 2) {
        const uint32_t in = links[i], out = links[i + 1];
        highest = std::max(highest, std::max(in, out));
        if (std::find(shared.begin(), shared.end(), in) != shared.end()) {
            starts.push_back(out);
        } else if (next[in] != kVornNone) {
            // Two successors for one chain: the links are contradictory.
            vorn_section_say("Have dup on chains\n");
            *failure = "a chain has two successors";
            return 0;
        } else {
            next[in] = out;
        }
    }
    for (uint32_t s : starts) {
        if (!join_chains(chains, directions, next, s, failure)) return 0;
    }
    for (uint32_t s : shared) chains[s].clear();
    if (!links.empty()) {
        for (uint32_t s = 0; s <= highest; ++s) {
            if (!join_chains(chains, directions, next, s, failure)) return 0;
        }
    }
    return 1;
}

namespace {

// Pairs the open chains at the nodes where they meet: links (in, out) and the shared chains that
// run from a merge node to a split node. False (failure set) when the nodes cannot be resolved.
bool resolve_branches(std::vector<uint32_t>& links, std::vector<uint32_t>& shared, const VornChainList& chains,
                      const std::vector<int32_t>& directions, const VornMeshTopology& topology,
                      const VornMeshSection& section, const char** failure)
{
    VornBranchRecords records;
    for (uint32_t c = 0; c < chains.size(); ++c) {
        const VornChain& chain = chains[c];
        if (chain.empty() || chain.front() == chain.back()) continue;
        if (section.onBorder(topology, chain.front()) || section.onBorder(topology, chain.back())) continue;
        vorn_branch_add(records, chain.front(), c, directions[c] == 1);
        vorn_branch_add(records, chain.back(), c, directions[c] != 1);
    }
    std::vector<const VornBranchRecord*> merges, splits;
    for (const VornBranchRecord& record : records.list) {
        if (record.in.size() == record.out.size()) {
            std::vector<uint32_t> pairs;
            if (!vorn_branch_pair(pairs, record, section, chains)) {
                *failure = "a branch point could not be paired";
                return false;
            }
            for (size_t k = 0; k < pairs.size(); ++k) {
                if (pairs[k] == kVornNone) continue;
                links.push_back(record.in[k]);
                links.push_back(pairs[k]);
            }
        } else if (record.out.size() < record.in.size()) {
            if (record.out.size() != 1) {
                *failure = "chains end without a way on";
                return false;
            }
            for (uint32_t in : record.in) {
                links.push_back(in);
                links.push_back(record.out[0]);
            }
            merges.push_back(&record);
        } else {
            if (record.in.size() != 1) {
                vorn_section_say("Unexpected case: extra in sz\n");
                *failure = "chains start without a way in";
                return false;
            }
            for (uint32_t out : record.out) {
                links.push_back(record.in[0]);
                links.push_back(out);
            }
            splits.push_back(&record);
        }
    }
    if (merges.size() != splits.size()) {
        vorn_section_say("Extra in != extra_out\n");
        *failure = "merging and splitting chains do not match";
        return false;
    }
    for (const VornBranchRecord* merge : merges) {
        const uint32_t out = merge->out[0];
        bool found = false;
        for (const VornBranchRecord* split : splits) {
            if (split->in[0] == out) {
                found = true;
                break;
            }
        }
        if (!found) {
            vorn_section_say("Could not find in_branch\n");
            *failure = "a shared stretch has no end";
            return false;
        }
        shared.push_back(out);
    }
    return true;
}

// When the votes of the open chains contradict each other at their nodes (a mesh folded where the
// plane meets it), the chains are joined again without them: every node of a closed mesh's section
// has as many chains as an even number, so walks that leave each node by a chain not yet taken, the
// voted way when there is one, come back to where they started. Each walk is a closed loop, and its
// own vote over all its segments gives its direction. False when a node has an odd number of chains.
bool close_by_walks(VornChainList& chains, std::vector<int32_t>& directions, const double* Z,
                    const VornMeshTopology& topology, const VornMeshSection& section)
{
    std::unordered_map<uint32_t, std::vector<uint32_t>> at;
    std::vector<uint32_t> open;
    for (uint32_t c = 0; c < chains.size(); ++c) {
        const VornChain& chain = chains[c];
        if (chain.size() < 2 || chain.front() == chain.back()) continue;
        if (section.onBorder(topology, chain.front()) || section.onBorder(topology, chain.back())) continue;
        open.push_back(c);
        at[chain.front()].push_back(c);
        at[chain.back()].push_back(c);
    }
    for (const auto& node : at) {
        if (node.second.size() % 2) return false;
    }
    std::vector<uint8_t> used(chains.size(), 0);
    VornChainList walks;
    for (uint32_t first : open) {
        if (used[first]) continue;
        const bool forwardFirst = directions[first] == 1;
        const uint32_t start = forwardFirst ? chains[first].front() : chains[first].back();
        VornChain walk{start};
        uint32_t c = first, node = start;
        bool forward = forwardFirst;
        for (;;) {
            used[c] = 1;
            VornChain part = chains[c];
            if (!forward) std::reverse(part.begin(), part.end());
            walk.insert(walk.end(), part.begin() + 1, part.end());
            node = walk.back();
            if (node == start) break;
            uint32_t next = kVornNone;
            bool nextForward = true;
            for (uint32_t k : at[node]) {
                if (used[k]) continue;
                const bool forwardHere = chains[k].front() == node;
                const bool agrees = forwardHere == (directions[k] == 1);
                if (next == kVornNone || agrees) {
                    next = k;
                    nextForward = forwardHere;
                }
                if (agrees) break;
            }
            if (next == kVornNone) return false;
            c = next;
            forward = nextForward;
        }
        walks.push_back(std::move(walk));
    }
    for (uint32_t c : open) chains[c].clear();
    for (VornChain& walk : walks) {
        directions.push_back(vorn_chain_vote(Z, topology, section, walk));
        chains.push_back(std::move(walk));
    }
    return true;
}

}  // namespace

void vorn_chain_split_at_repeats(VornChainList& chains, std::vector<int32_t>& directions, uint32_t nodes)
{
    std::vector<uint32_t> at(nodes, kVornNone);
    const size_t count = chains.size();
    for (size_t c = 0; c < count; ++c) {
        const size_t n = chains[c].size();
        if (n < 4 || chains[c].front() != chains[c].back()) continue;
        VornChain walk;
        walk.reserve(n);
        bool split = false;
        for (size_t i = 0; i + 1 < n; ++i) {
            const uint32_t node = chains[c][i];
            const uint32_t seen = node < nodes ? at[node] : kVornNone;
            if (seen == kVornNone) {
                if (node < nodes) at[node] = static_cast<uint32_t>(walk.size());
                walk.push_back(node);
                continue;
            }
            // The walk came back to a node it passed: what it ran since is a loop of its own.
            VornChain part(walk.begin() + seen, walk.end());
            part.push_back(node);
            for (size_t k = seen + 1; k < walk.size(); ++k) {
                if (walk[k] < nodes) at[walk[k]] = kVornNone;
            }
            walk.resize(seen + 1);
            chains.push_back(std::move(part));
            directions.push_back(directions[c]);
            split = true;
        }
        for (uint32_t node : walk) {
            if (node < nodes) at[node] = kVornNone;
        }
        if (split) {
            walk.push_back(walk.front());
            chains[c].swap(walk);
        }
    }
}

int vorn_section_build_loops(VornVec<uint32_t>& loops, VornVec<int32_t>& openFlags, const VornChainGraph& graph,
                             const double* Z, const VornMeshTopology& topology, VornMeshSection& section,
                             int keepOpen, double tol)
{
    VornChainList chains;
    if (!vorn_chain_graph_extract(graph, chains)) {
        section.failure = "the cut segments do not form chains";
        return 0;
    }
    std::vector<int32_t> directions(chains.size());
    for (size_t c = 0; c < chains.size(); ++c) directions[c] = vorn_chain_vote(Z, topology, section, chains[c]);

    std::vector<uint32_t> links, shared;
    const char* failure = nullptr;
    bool joined = resolve_branches(links, shared, chains, directions, topology, section, &failure);
    if (joined && !links.empty()) {
        VornChainList before = chains;
        std::vector<int32_t> beforeDirections = directions;
        joined = vorn_chain_splice(chains, links, directions, shared, &failure) == 1;
        if (!joined) {
            chains.swap(before);
            directions.swap(beforeDirections);
        }
    }
    if (!joined && close_by_walks(chains, directions, Z, topology, section)) joined = true;
    // A loop that passes a node twice (three sheets of a fold cut along one line, or loops that touch)
    // is written as the loops it is made of: one that runs there and back along itself has no inside.
    vorn_chain_split_at_repeats(chains, directions, section.count());
    // Chains that cannot be joined stay open and are left out (and counted), so the closed loops
    // of the layer are still written.
    if (!joined) section.failure = failure;
    vorn_loops_write(loops, openFlags, chains, directions, Z, topology, section, keepOpen, tol, &section.openChains,
                     &section.droppedLoops,
                     &section.sliverLoops);
    return 1;
}
