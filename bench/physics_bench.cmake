# The reference side steps Box2D itself.
target_link_libraries(physics_bench PRIVATE box2d)
