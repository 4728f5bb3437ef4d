# The ICE test of the IO workers drives real libnice agents.
target_link_libraries(IOWorkerIceTest PRIVATE PkgConfig::NICE)
