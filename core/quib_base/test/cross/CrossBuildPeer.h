// The C entry of a test module that carries its own build of the frame
// pipeline. The cross-build test loads two such modules and links a source
// made by one to destinations made by the other, as two add-ons do.
#ifndef QUIB_BASE_TEST_CROSS_CROSSBUILDPEER_H_
#define QUIB_BASE_TEST_CROSS_CROSSBUILDPEER_H_

#include <stdint.h>

namespace quib_base {
class FrameSource;
class FrameDestination;
}  // namespace quib_base

extern "C" {

struct CrossBuildPeerApi {
  // A source that answers REQUEST_OWNER_ID audio feedback with the owner id
  // as metadata, nested in the delivery that caused it.
  quib_base::FrameSource* (*createOwnerSource)(const char* ownerId);
  void (*destroySource)(quib_base::FrameSource* source);
  // Delivers `count` audio frames through the source.
  void (*deliverAudio)(quib_base::FrameSource* source, int count);
  void (*addAudioDestination)(quib_base::FrameSource* source, quib_base::FrameDestination* dest);
  void (*removeAudioDestination)(quib_base::FrameSource* source, quib_base::FrameDestination* dest);

  // A destination that counts frames and owner ids equal to `expectedOwnerId`;
  // with `ask` it asks its audio source for the owner id inside every onFrame.
  quib_base::FrameDestination* (*createDestination)(const char* expectedOwnerId, bool ask);
  void (*destroyDestination)(quib_base::FrameDestination* dest);
  uint64_t (*framesReceived)(quib_base::FrameDestination* dest);
  uint64_t (*ownerIdsReceived)(quib_base::FrameDestination* dest);
  bool (*hasAudioSource)(quib_base::FrameDestination* dest);
};

typedef const CrossBuildPeerApi* (*CrossBuildPeerEntry)();
__attribute__((visibility("default"))) const CrossBuildPeerApi* crossBuildPeer();
}

#endif  // QUIB_BASE_TEST_CROSS_CROSSBUILDPEER_H_
