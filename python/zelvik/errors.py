"""The library's failures as exceptions.

Every failure of a call is raised as a ZelvikError that carries the
library's status code (`code`, as in zelvik.h) and its name (`name`, such as
"CACHE_CHANNEL_FULL"); each code has a class of its own under ZelvikError.
Where a Python habit has a built-in exception for the case, the class is one
of those as well: NotFoundError is a KeyError, BadArgumentError,
NotANumberError and OutOfRangeError are ValueErrors.
"""

from typing import Dict, Tuple, Type

CACHE_OK = 0
CACHE_NO_FREE_SLOT = -1
CACHE_ALREADY_OPEN = -3
CACHE_NOT_FOUND = -5
CACHE_BAD_ARGUMENT = -6
CACHE_SYSTEM_ERROR = -7
CACHE_CHANNEL_FULL = -8
CACHE_OUT_OF_MEMORY = -9
CACHE_CHANNEL_DAMAGED = -10
CACHE_NOT_A_NUMBER = -11
CACHE_OUT_OF_RANGE = -12
CACHE_CONFLICT = -13
CACHE_ENUM_FAILED = -100


class ZelvikError(Exception):
    """A call of the library failed; `code` and `name` say how, `what` says
    which call it was."""

    code = CACHE_SYSTEM_ERROR
    name = "CACHE_SYSTEM_ERROR"
    meaning = "the library failed"

    def __init__(self, what: str) -> None:
        super().__init__(what)
        self.what = what

    def __str__(self) -> str:
        return f"{self.what}: {self.meaning} ({self.name}, {self.code})"

    def __repr__(self) -> str:
        return f"{type(self).__name__}({self.what!r})"


class NoFreeSlotError(ZelvikError):
    code, name, meaning = CACHE_NO_FREE_SLOT, "CACHE_NO_FREE_SLOT", "all 256 channel slots are in use"


class NotFoundError(ZelvikError, KeyError):
    code, name, meaning = CACHE_NOT_FOUND, "CACHE_NOT_FOUND", "not found"


class BadArgumentError(ZelvikError, ValueError):
    code, name, meaning = CACHE_BAD_ARGUMENT, "CACHE_BAD_ARGUMENT", "bad argument"


class SystemRefusedError(ZelvikError):
    code, name, meaning = (CACHE_SYSTEM_ERROR, "CACHE_SYSTEM_ERROR",
                           "the system refused a shared memory object or a lock")


class ChannelFullError(ZelvikError):
    code, name, meaning = CACHE_CHANNEL_FULL, "CACHE_CHANNEL_FULL", "the channel is full; nothing was changed"


class OutOfMemoryError(ZelvikError):
    code, name, meaning = CACHE_OUT_OF_MEMORY, "CACHE_OUT_OF_MEMORY", "out of memory"


class ChannelDamagedError(ZelvikError):
    code, name, meaning = (CACHE_CHANNEL_DAMAGED, "CACHE_CHANNEL_DAMAGED",
                           "the channel's records are damaged (see `zelvik check`); nothing was changed")


class EnumerationFailedError(ZelvikError):
    code, name, meaning = (CACHE_ENUM_FAILED, "CACHE_ENUM_FAILED",
                           "the walk over the pairs did not reach its position")


class NotANumberError(ZelvikError, ValueError):
    code, name, meaning = CACHE_NOT_A_NUMBER, "CACHE_NOT_A_NUMBER", "the value is not a number of that type"


class OutOfRangeError(ZelvikError, ValueError):
    code, name, meaning = (CACHE_OUT_OF_RANGE, "CACHE_OUT_OF_RANGE",
                           "the sum lies outside the 64-bit range; nothing was changed")


class ConflictError(ZelvikError):
    code, name, meaning = CACHE_CONFLICT, "CACHE_CONFLICT", "the value was not the one expected; nothing was changed"


_BY_CODE: Dict[int, Type[ZelvikError]] = {
    error.code: error
    for error in (NoFreeSlotError, NotFoundError, BadArgumentError, SystemRefusedError, ChannelFullError,
                  OutOfMemoryError, ChannelDamagedError, EnumerationFailedError, NotANumberError, OutOfRangeError,
                  ConflictError)
}


class UnknownCodeError(ZelvikError):
    """A code that this package does not know, from a newer library."""

    meaning = "a failure this package does not know"

    def __init__(self, what: str, code: int) -> None:
        super().__init__(what)
        self.code = code
        self.name = "unknown"

    def __reduce__(self) -> Tuple[Type["UnknownCodeError"], Tuple[str, int]]:
        return UnknownCodeError, (self.what, self.code)


def error_for(code: int, what: str) -> ZelvikError:
    """The exception for a failure `code` of the call described by `what`."""
    known = _BY_CODE.get(code)
    return known(what) if known is not None else UnknownCodeError(what, code)


def check(status: int, what: str) -> int:
    """`status` when it is a success (CACHE_ALREADY_OPEN counts as one);
    otherwise the failure is raised."""
    if status < 0 and status != CACHE_ALREADY_OPEN:
        raise error_for(status, what)
    return status
