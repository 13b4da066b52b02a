// Navigation meshes and agents for the scripts.
#include "engine/nav/NavMesh.h"

#include "engine/nav/NavMeshAgent.h"
#include "lua/engine/Types.h"
#include "shell/luaapi/Surface.h"

namespace shell::luaapi {

void BindNavMesh(const lua::bind::Namespace& ns) {
  using engine::nav::NavMesh;
  using engine::nav::NavMeshAgent;
  ns.Enum<engine::nav::PathStatus>("NavMeshPathStatus")
      .Value("PathComplete", engine::nav::PathStatus::PathComplete)
      .Value("PathPartial", engine::nav::PathStatus::PathPartial)
      .Value("PathInvalid", engine::nav::PathStatus::PathInvalid);
  ns.Class<NavMesh>("NavMesh")
      // Makes baked bytes (from a bundle) the current mesh.
      .Static("Load", [](std::span<const std::uint8_t> bytes) { NavMesh::SetCurrent(NavMesh::FromData(bytes)); })
      .Static("Clear", [] { NavMesh::SetCurrent(nullptr); })
      // found, position
      .Static("SamplePosition",
              [](engine::Vector3 position, float maxDistance, std::optional<int> mask) {
                engine::nav::NavMeshHit hit;
                auto mesh = NavMesh::Current();
                bool found = mesh && mesh->SamplePosition(position, hit, maxDistance, mask.value_or(-1));
                return std::make_tuple(found, found ? hit.position : position);
              })
      // status, corners
      .Static("CalculatePath", [](engine::Vector3 start, engine::Vector3 end, std::optional<int> mask) {
        std::vector<engine::Vector3> corners;
        auto mesh = NavMesh::Current();
        auto status = mesh ? mesh->CalculatePath(start, end, mask.value_or(-1), corners)
                           : engine::nav::PathStatus::PathInvalid;
        return std::make_tuple(status, corners);
      });
  ns.Class<NavMeshAgent, engine::Behaviour>("NavMeshAgent")
      .Property("speed", &NavMeshAgent::speed)
      .Property("stoppingDistance", &NavMeshAgent::stoppingDistance)
      .Property("isStopped", &NavMeshAgent::isStopped)
      .Property("areaMask", &NavMeshAgent::areaMask)
      .Property("remainingDistance", &NavMeshAgent::remainingDistance)
      .Property("hasPath", &NavMeshAgent::hasPath)
      .Property("pathPending", &NavMeshAgent::pathPending)
      .Property("pathStatus", &NavMeshAgent::pathStatus)
      .Property("destination", &NavMeshAgent::destination)
      .Property("corners", [](const NavMeshAgent& a) { return a.corners(); })
      .Method<&NavMeshAgent::SetDestination>("SetDestination")
      .Method<&NavMeshAgent::ResetPath>("ResetPath")
      .Method<&NavMeshAgent::Warp>("Warp")
      .Method<&NavMeshAgent::Warp>("Teleport");
}

}  // namespace shell::luaapi
