// Command-line helper of the browser test:
//   SdpTool answer   reads an offer on stdin and prints the answer
//   SdpTool offer [nobundle]   prints the audio+video offer, bundled unless told
//   SdpTool bundle   reads a description on stdin and prints its BUNDLE
//                    ids with their media ("0:audio 1:video"), or "none"
#include <iostream>
#include <iterator>
#include <string>

#include "../SdpTestSupport.h"

int main(int argc, char** argv) {
  using namespace ferux::sdptest;
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "answer") {
    const std::string text((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    std::cout << makeAnswer(parseOffer(text))->getSdp();
    return 0;
  }
  if (mode == "offer") {
    const bool bundle = !(argc > 2 && std::string(argv[2]) == "nobundle");
    std::cout << makeOffer(true, true, bundle)->getSdp();
    return 0;
  }
  if (mode == "bundle") {
    const std::string text((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    auto info = parseOffer(text);
    if (!info->isBundle) {
      std::cout << "none\n";
      return 0;
    }
    const char* names[] = {"video", "audio", "other"};
    for (const ferux::BundleTag& tag : info->bundleTags) std::cout << tag.id << ":" << names[tag.mediaType] << " ";
    std::cout << "\n";
    return 0;
  }
  std::cerr << "usage: SdpTool answer | offer [nobundle] | bundle\n";
  return 2;
}
