"""The registry of open channels, the hashes, the clock and the version:
the calls that need no channel."""

from typing import List

from . import _text
from ._library import exports, process_status_lock, text_form
from .errors import CACHE_NOT_FOUND, check

_channel_at = text_form(exports.cacheChannelByPosA, exports.cacheChannelByPosW)
_remove = text_form(exports.cacheChannelRemoveA, exports.cacheChannelRemoveW)
_crc32 = text_form(exports.cacheCRC32A, exports.cacheCRC32W)
_md5 = text_form(exports.cacheHashOnceA, exports.cacheHashOnceW)

# The registry has 256 slots; positions past the last open channel answer
# CACHE_NOT_FOUND.
_SLOTS = 256


def channels() -> List[str]:
    """The names of the channels open in any process that loaded the same
    library file, in the order of their slots. Processes open and close
    channels meanwhile: the list is as the registry was while it was read."""
    names: List[str] = []
    with process_status_lock:
        for position in range(_SLOTS):
            name = _channel_at(position)
            status = exports.cacheError(None)
            if status == CACHE_NOT_FOUND:
                break
            check(status, "listing the open channels")
            names.append(_text.result(name))
    return names


def remove(name: str) -> None:
    """Drops the channel `name` from the registry of open channels, however
    many hold it; their handles and its pairs keep working. NotFoundError
    when no channel of that name is registered."""
    check(_remove(_text.argument(name, "channel name")), f"removing channel {name!r} from the registry")


def crc32(text: str) -> int:
    """The CRC-32 (zlib's) of the text's bytes: its UTF-8 on Linux, its
    ANSI code page's on Windows."""
    native = _text.argument(text, "text")
    with process_status_lock:
        # Success leaves the process's last error as it was, so it is
        # cleared first to tell a refused text from a CRC of 0xFFFFFFFA.
        exports.cacheError(None)
        checksum = int(_crc32(native))
        check(exports.cacheError(None), "computing a CRC-32")
    return checksum


def md5(text: str) -> str:
    """The MD5 digest of the text's bytes (as crc32 takes them), as 32
    upper-case hexadecimal digits."""
    native = _text.argument(text, "text")
    with process_status_lock:
        exports.cacheError(None)
        digest = _text.result(_md5(native))
        check(exports.cacheError(None), "computing an MD5 digest")
    return digest


def unix_time() -> int:
    """Whole seconds since 1970-01-01 00:00:00 UTC, by the library's clock."""
    return int(exports.UnixTime())


def version() -> int:
    """The library's version number (4035 for 4.0.3.5)."""
    return int(exports.cacheVersion())
