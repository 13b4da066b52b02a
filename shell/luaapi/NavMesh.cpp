// Navigation meshes and agents for the scripts.
#include "engine/nav/NavMesh.h"

#include "engine/nav/NavMeshAgent.h"
#include "lua/engine/Types.h"
#include "shell/luaapi/Surface.h"

namespace shell::luaapi {

// Registers the status enum, the static mesh queries and the agent component in the given
// namespace. The query lambdas turn the engine's out-parameters into tuples, which a script
// receives as several results.
void BindNavMesh(const lua::bind::Namespace& ns) {
  using engine::nav::NavMesh;
  using engine::nav::NavMeshAgent;
  // The numbers 0, 1 and 2 in the description are written by hand, while the values come from the
  // engine's enum, so a renumbering there must be repeated in the text.
  ns.Enum<engine::nav::PathStatus>("NavMeshPathStatus")
      .Value("PathComplete", engine::nav::PathStatus::PathComplete)
      .Value("PathPartial", engine::nav::PathStatus::PathPartial)
      .Value("PathInvalid", engine::nav::PathStatus::PathInvalid)
      .Doc(
          "How far a computed path goes: PathComplete (0) reaches the target, PathPartial (1) stops at the "
          "reachable point nearest it, PathInvalid (2) no path at all");
  // Scripts never hold a mesh here: each member is static and works on the one current mesh. Load
  // finishes FromData before SetCurrent is entered, so an error raised while reading the bytes
  // leaves the previous mesh in place. Clear stores null, which is why both queries test the
  // pointer first.
  ns.Class<NavMesh>("NavMesh")
      .Doc(
          "The current navigation mesh (one at a time) and its queries; masks are area masks (bit n: area n, -1 "
          "every area)")
      // Makes baked bytes (from a bundle) the current mesh.
      .Static("Load", [](std::span<const std::uint8_t> bytes) { NavMesh::SetCurrent(NavMesh::FromData(bytes)); })
      .Doc("(bytes: string)",
           "makes baked mesh bytes (as a bundle carries them) the current mesh; bad bytes are an error naming the "
           "byte offset and keep the mesh there was")
      .Static("Clear", [] { NavMesh::SetCurrent(nullptr); })
      .Doc("()", "drops the current mesh: queries then find nothing and agents stop getting paths")
      // found, position
      .Static("SamplePosition",
              [](engine::Vector3 position, float maxDistance, std::optional<int> mask) {
                // Filled by the query and read only when found is true.
                engine::nav::NavMeshHit hit;
                auto mesh = NavMesh::Current();
                // The && keeps a null mesh from being dereferenced. A mask left out becomes -1,
                // which has every bit set; a mask of 5 (bits 0 and 2) admits only areas 0 and 2.
                bool found = mesh && mesh->SamplePosition(position, hit, maxDistance, mask.value_or(-1));
                // On failure the caller's own point goes back, not the unfilled hit: without a
                // mesh, (3, 0, 4) gives false and (3, 0, 4).
                return std::make_tuple(found, found ? hit.position : position);
              })
      .Doc("(position: Vector3, maxDistance: number, mask: integer = -1) -> (found: boolean, point: Vector3)",
           "the nearest mesh point within maxDistance (a sphere); not found (or no mesh): false and position "
           "unchanged")
      // status, corners
      .Static("CalculatePath",
              [](engine::Vector3 start, engine::Vector3 end, std::optional<int> mask) {
                // Starts empty and stays so when there is no mesh, so the script gets an empty
                // table and not nil.
                std::vector<engine::Vector3> corners;
                auto mesh = NavMesh::Current();
                // A missing mesh is reported with the same status as a failed search, so the
                // status alone does not tell a script which of the two happened.
                auto status = mesh ? mesh->CalculatePath(start, end, mask.value_or(-1), corners)
                                   : engine::nav::PathStatus::PathInvalid;
                // Corners also come with PathPartial, so a filled table does not prove that the
                // target was reached; the status has to be checked.
                return std::make_tuple(status, corners);
              })
      .Doc("(start: Vector3, target: Vector3, mask: integer = -1) -> (status: NavMeshPathStatus, corners: table)",
           "the shortest path's corners from start (the first corner) to target; partial: to the reachable point "
           "nearest target; invalid (no mesh, or an end not within 2 across and 4 up or down of the mesh): no "
           "corners");
  // SetDestination computes the path, the agent then walks it frame by frame, and ResetPath or
  // Warp drops it, so a script must call SetDestination again after a Warp. A remainingDistance of
  // 0 can mean arrival or no path at all; pathStatus or the result of SetDestination tells them
  // apart. The corners lambda returns by value, so edits to the table do not change the walk. Warp
  // and Teleport are bound to the same member and cannot drift apart.
  ns.Class<NavMeshAgent, engine::Behaviour>("NavMeshAgent")
      .Doc(
          "Walks its object along a path on the current mesh every frame (straight lines between corners, no "
          "steering or avoidance); paths are computed at once")
      .Property("speed", &NavMeshAgent::speed)
      .Doc(": number", "units per second of game time (default 3.5)")
      .Property("stoppingDistance", &NavMeshAgent::stoppingDistance)
      .Doc(": number", "the path ends once the destination is this close (default 0)")
      .Property("isStopped", &NavMeshAgent::isStopped)
      .Doc(": boolean", "true pauses the walk and keeps the path (default false)")
      .Property("areaMask", &NavMeshAgent::areaMask)
      .Doc(": integer", "the areas its paths may cross (default -1: all)")
      .Property("remainingDistance", &NavMeshAgent::remainingDistance)
      .Doc(": number", "read-only: the length of the path still ahead, 0 without one")
      .Property("hasPath", &NavMeshAgent::hasPath)
      .Doc(": boolean", "read-only: whether corners remain ahead")
      .Property("pathPending", &NavMeshAgent::pathPending)
      .Doc(": boolean", "read-only: always false (paths are computed at once)")
      .Property("pathStatus", &NavMeshAgent::pathStatus)
      .Doc(": NavMeshPathStatus", "read-only: the status of the last SetDestination (PathInvalid before any)")
      .Property("destination", &NavMeshAgent::destination)
      .Doc(": Vector3", "read-only: the target last given to SetDestination (set it with SetDestination)")
      .Property("corners", [](const NavMeshAgent& a) { return a.corners(); })
      .Doc(": table", "read-only: the corners still ahead, the next one first (a copy)")
      .Method<&NavMeshAgent::SetDestination>("SetDestination")
      .Doc("(target: Vector3) -> boolean",
           "computes a path from where the object stands and starts walking it; false (and no path) without a mesh "
           "or when no path exists; a partial path is walked and returns true")
      .Method<&NavMeshAgent::ResetPath>("ResetPath")
      .Doc("()", "drops the path: the agent stops where it is")
      .Method<&NavMeshAgent::Warp>("Warp")
      .Doc("(position: Vector3) -> boolean",
           "moves the object at once to the mesh point nearest position (within 4 units) and drops the path; "
           "false and no move when there is none")
      .Method<&NavMeshAgent::Warp>("Teleport")
      .Doc("(position: Vector3) -> boolean", "another name for Warp");
}

}  // namespace shell::luaapi
