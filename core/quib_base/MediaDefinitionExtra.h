// An entry for ready RTP packets that other add-ons hand to a packetizer,
// which forwards them to its bound stream as they are, bypassing its sender.
//
// LAYOUT CONTRACT: another add-on reaches a packetizer through this
// interface's virtual table: one operation, then the destructor.
#ifndef QUIB_BASE_MEDIADEFINITIONEXTRA_H_
#define QUIB_BASE_MEDIADEFINITIONEXTRA_H_

#include <cstdint>

namespace feruxExtra {

enum DataType {
  VIDEO = 0,
  AUDIO = 1,
};

class RTPDataReceiver {
 public:
  // One whole RTP packet of `len` bytes at `buf`, valid only during the call.
  virtual void receiveRtpData(char* buf, int len, DataType type, uint32_t channelId) = 0;
  virtual ~RTPDataReceiver() {}
};

}  // namespace feruxExtra

#endif  // QUIB_BASE_MEDIADEFINITIONEXTRA_H_
