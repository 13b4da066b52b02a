// Our physics layer against the same calls on Bullet directly, in the same
// run: ray casts and sphere overlaps on one 1,000-collider world (the peer
// queries that very Bullet world), and a fixed step of 1,000 falling bodies
// against Bullet stepping an identical world of its own.
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <memory>
#include <vector>

#include "bench/common/BenchPair.h"
#include "engine/core/GameObject.h"
#include "engine/core/World.h"
#include "engine/physics/Collider.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/physics/Rigidbody.h"

namespace {
using engine::Vector3;

// Measures ray casts, sphere overlaps and simulation steps through the physics layer and through
// Bullet. The query benchmarks share one scene, built on first use by Q(), and the Bullet side
// reaches its world through bullet(). The step benchmarks share no scene: each iteration sets up
// its own bodies with the timer paused, then times 20 steps. Spot() puts the objects on a 10 x 10
// x 10 lattice two units apart; index 123, for example, lands at x 6, y 3, z 4.
Vector3 Spot(int i) {
  return {static_cast<float>(i % 10) * 2.0f, 1.0f + static_cast<float>(i / 100) * 2.0f,
          static_cast<float>((i / 10) % 10) * 2.0f};
}

struct QueryScene {
  engine::World world;
  // Declared after the world so that it is destroyed first, the same order in which BM_OurStep1000
  // resets its two objects.
  engine::physics::PhysicsWorld physics;
  QueryScene() {
    for (int i = 0; i < 1000; ++i) {
      auto* go = world.CreateGameObject("c");
      // Layers cycle through 0 to 3, 250 colliders each. The ray casts' mask 0b0101 has bits 0 and
      // 2 set, which selects half of them.
      go->set_layer(i % 4);
      go->transform()->set_position(Spot(i));
      go->AddComponent<engine::BoxCollider>();
    }
    // Called here so that the building is done before the first timed query.
    physics.EnsureBuilt();
  }
};
QueryScene& Q() {
  static QueryScene s;
  return s;
}

void BM_OurRaycast(benchmark::State& state) {
  auto& p = Q().physics;
  engine::physics::RaycastHit hit;
  int i = 0;
  for (auto _ : state) {
    Vector3 o{static_cast<float>(i++ % 10) * 2.0f, 30, 0.3f};
    benchmark::DoNotOptimize(p.Raycast(o, {0, -1, 0.1f}, hit, 100, 0b0101));
  }
}
void BM_BulletRaycast(benchmark::State& state) {
  auto& w = Q().physics.bullet();
  int i = 0;
  for (auto _ : state) {
    btVector3 o(static_cast<float>(i++ % 10) * 2.0f, 30, 0.3f);
    // Bullet takes end points, not a direction and a length. Without normalising, the ray would be
    // about 100.5 units long, as (0, -1, 0.1) has length 1.005.
    btVector3 d = btVector3(0, -1, 0.1f).normalized();
    btVector3 to = o + d * 100;
    btCollisionWorld::ClosestRayResultCallback cb(o, to);
    // A group with all bits set keeps the objects' own masks from turning the ray away, which
    // leaves the choice to the mask on the next line.
    cb.m_collisionFilterGroup = -1;
    cb.m_collisionFilterMask = 0b0101;
    w.rayTest(o, to, cb);
    benchmark::DoNotOptimize(cb.hasHit());
  }
}

void BM_OurOverlapSphere(benchmark::State& state) {
  auto& p = Q().physics;
  engine::Collider* out[16];
  int i = 0;
  for (auto _ : state) {
    Vector3 c = Spot(i++ % 1000);
    benchmark::DoNotOptimize(p.OverlapSphere(c, 2.5f, out, -1));
  }
}
void BM_BulletContactTest(benchmark::State& state) {
  auto& w = Q().physics.bullet();
  struct Cb : btCollisionWorld::ContactResultCallback {
    const btCollisionObject* self = nullptr;
    const btCollisionObject* found[64];
    int n = 0;
    btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* a, int, int,
                             const btCollisionObjectWrapper* b, int, int) override {
      // A positive distance means the two surfaces are still apart, so the point is not an
      // overlap.
      if (cp.getDistance() > 0) return 0;
      // The query object can be on either side of the pair; the other side is the one found.
      const btCollisionObject* o = a->getCollisionObject() == self ? b->getCollisionObject() : a->getCollisionObject();
      // Bullet reports contact points, and one object can have several, so an object already in
      // the list is not counted again.
      for (int k = 0; k < n; ++k)
        if (found[k] == o) return 0;
      if (n < 64) found[n++] = o;
      return 0;
    }
  };
  btSphereShape sphere(2.5f);
  int i = 0;
  for (auto _ : state) {
    Vector3 c = Spot(i++ % 1000);
    // The query object is never added to the world; contactTest only needs its shape and
    // transform.
    btCollisionObject q;
    q.setCollisionShape(&sphere);
    q.setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(c.x, c.y, c.z)));
    Cb cb;
    cb.self = &q;
    w.contactTest(&q, cb);
    benchmark::DoNotOptimize(cb.n);
  }
}

void BM_OurStep1000(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto world = std::make_unique<engine::World>();
    auto physics = std::make_unique<engine::physics::PhysicsWorld>();
    auto* ground = world->CreateGameObject("ground");
    ground->AddComponent<engine::BoxCollider>()->set_size({100, 1, 100});
    for (int i = 0; i < 1000; ++i) {
      auto* go = world->CreateGameObject("b");
      // The lift of 2 puts the lowest row of centres at y = 3.
      go->transform()->set_position(Spot(i) + Vector3{0, 2, 0});
      go->AddComponent<engine::BoxCollider>();
      go->AddComponent<engine::Rigidbody>();
    }
    physics->EnsureBuilt();
    state.ResumeTiming();
    for (int s = 0; s < 20; ++s) physics->Step(0.02f);
    state.PauseTiming();
    physics.reset();
    world.reset();
    state.ResumeTiming();
  }
}
void BM_BulletStep1000(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    // The world keeps raw pointers to these four objects, so they are created before it and, by
    // reverse destruction, outlive it.
    auto config = std::make_unique<btDefaultCollisionConfiguration>();
    auto dispatcher = std::make_unique<btCollisionDispatcher>(config.get());
    auto broadphase = std::make_unique<btDbvtBroadphase>();
    auto solver = std::make_unique<btSequentialImpulseConstraintSolver>();
    auto w = std::make_unique<btDiscreteDynamicsWorld>(dispatcher.get(), broadphase.get(), solver.get(), config.get());
    w->setGravity(btVector3(0, -9.81f, 0));
    // Bullet takes half extents, so this is the same 100 x 1 x 100 ground as on the other side,
    // with its top at y = 0.5.
    btBoxShape groundShape(btVector3(50, 0.5f, 50));
    btBoxShape box(btVector3(0.5f, 0.5f, 0.5f));
    btCollisionObject ground;
    ground.setCollisionShape(&groundShape);
    w->addCollisionObject(&ground, 1, -1);
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    btVector3 inertia;
    // One inertia serves all the bodies, since they share the same shape and mass.
    box.calculateLocalInertia(1, inertia);
    for (int i = 0; i < 1000; ++i) {
      Vector3 p = Spot(i) + Vector3{0, 2, 0};
      btRigidBody::btRigidBodyConstructionInfo info(1, nullptr, &box, inertia);
      info.m_startWorldTransform.setOrigin(btVector3(p.x, p.y, p.z));
      bodies.push_back(std::make_unique<btRigidBody>(info));
      w->addRigidBody(bodies.back().get(), 1, -1);
    }
    state.ResumeTiming();
    // With 0 as the substep limit Bullet takes one step of exactly the given time. Twenty steps
    // cover 0.4 s, a fall of about 0.8 units, so the lowest boxes, 2 units above the ground, are
    // still in the air at the end.
    for (int s = 0; s < 20; ++s) w->stepSimulation(0.02f, 0, 0.02f);
    state.PauseTiming();
    // The shapes, ground and bodies are declared after the world and die before it, so the objects
    // are taken out of it first.
    for (auto& b : bodies) w->removeRigidBody(b.get());
    w->removeCollisionObject(&ground);
    state.ResumeTiming();
  }
}

BENCHMARK(BM_OurRaycast);
BENCHMARK(BM_BulletRaycast);
BENCHMARK(BM_OurOverlapSphere);
BENCHMARK(BM_BulletContactTest);
BENCHMARK(BM_OurStep1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BulletStep1000)->Unit(benchmark::kMillisecond);
RT_BENCH_PAIR(raycast, "BM_OurRaycast", "BM_BulletRaycast");
RT_BENCH_PAIR(overlap_sphere, "BM_OurOverlapSphere", "BM_BulletContactTest");
RT_BENCH_PAIR(step_1000_bodies, "BM_OurStep1000", "BM_BulletStep1000");

}  // namespace
