// crc32 and md5: the library's utilities over the bytes of a text.
#include <cstdio>

#include "commands/command_list.h"
#include "output/messages.h"

namespace zelvik_tool {
namespace {

// Needs no channel: the text goes straight to the library's exports, and a failed call prints no
// digits.
int runCrc32(const Invocation& invocation, const LoadedLibrary& library) {
  const zelvik::Result<uint32_t> crc = zelvik::crc32(invocation.arguments[0], library.exports);
  if (!crc) return fail("cannot compute the CRC-32", crc.status);
  // Zero padding keeps the width at 8 digits, so 0x1A2B prints as 00001A2B. The cast gives printf
  // the unsigned int that %X expects.
  std::printf("%08X\n", static_cast<unsigned>(*crc));
  return kSucceeded;
}

// Follows the same steps as runCrc32, but the library's digest is already text and is printed as
// it comes.
int runMd5(const Invocation& invocation, const LoadedLibrary& library) {
  const zelvik::Result<std::string> digest = zelvik::md5(invocation.arguments[0], library.exports);
  if (!digest) return fail("cannot compute the MD5 digest", digest.status);
  std::printf("%s\n", digest->c_str());
  return kSucceeded;
}

}  // namespace

// Exactly one argument is demanded, so runCrc32 can read arguments[0] unchecked, and a text with
// spaces has to be quoted in the shell.
const Command& crc32Command() {
  static const Command command{
      .name = "crc32",
      .arguments = "TEXT",
      .fewestArguments = 1,
      .mostArguments = 1,
      .options = {},
      .summary = "the CRC-32 of a text",
      .details =
          "Prints the CRC-32 (as zlib computes it) of the bytes of TEXT, as 8\n"
          "hexadecimal digits.",
      .run = runCrc32,
  };
  return command;
}

const Command& md5Command() {
  static const Command command{
      .name = "md5",
      .arguments = "TEXT",
      .fewestArguments = 1,
      .mostArguments = 1,
      .options = {},
      .summary = "the MD5 digest of a text",
      .details =
          "Prints the MD5 digest of the bytes of TEXT as 32 upper-case hexadecimal\n"
          "digits.",
      .run = runMd5,
  };
  return command;
}

}  // namespace zelvik_tool
