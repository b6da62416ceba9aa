"""zelvik.Channel: an open channel that behaves like a dict of str."""

import ctypes
import os
import threading
import weakref
from typing import (Any, Callable, ItemsView, Iterator, List, MutableMapping, NoReturn, Optional, Tuple, TypeVar, Union,
                    ValuesView)

from . import _numbers, _text
from ._library import exports, process_status_lock, text_form
from .errors import (CACHE_ALREADY_OPEN, CACHE_BAD_ARGUMENT, CACHE_CONFLICT, CACHE_NOT_FOUND, CACHE_SYSTEM_ERROR,
                     BadArgumentError, NotANumberError, NotFoundError, OutOfRangeError, check, error_for)

_init = text_form(exports.cacheInitA, exports.cacheInitW)
_set = text_form(exports.cacheSetA, exports.cacheSetW)
_get = text_form(exports.cacheGetA, exports.cacheGetW)
_get_int = text_form(exports.cacheGetIntA, exports.cacheGetIntW)
_get_double = text_form(exports.cacheGetDoubleA, exports.cacheGetDoubleW)
_last_update = text_form(exports.cacheLastUpdateA, exports.cacheLastUpdateW)
_delete = text_form(exports.cacheDeleteA, exports.cacheDeleteW)
_wipe = text_form(exports.cacheWipeA, exports.cacheWipeW)
_exists = text_form(exports.cacheExistsA, exports.cacheExistsW)
_key_at = text_form(exports.cacheKeyA, exports.cacheKeyW)
_value_at = text_form(exports.cacheValueA, exports.cacheValueW)
_increment = text_form(exports.cacheIncrementA, exports.cacheIncrementW)
_compare_set = text_form(exports.cacheCompareSetA, exports.cacheCompareSetW)

# The range of a counter: a signed 64-bit integer.
_INT64_MIN, _INT64_MAX = -2**63, 2**63 - 1

# What a value may be: text, or a number, stored as Python writes it
# (21.5 as "21.5").
Value = Union[str, int, float]

# What an export that reads a text takes besides the handle: a key or a
# position.
_Argument = TypeVar("_Argument")


def _close_handle(handle: int, owner: int) -> None:
    """Closes `handle` in the process that opened it. A child made with
    fork() holds a copy of the parent's Channel objects but must not close
    their handles: the registrations they give back are the parent's."""
    if os.getpid() == owner:
        exports.cacheClose(handle)


def _stored_text(value: Value) -> str:
    # bool is an int to Python, but True is no number to store; an int or a
    # float of a subclass (an IntEnum) is stored as its number.
    if isinstance(value, str):
        return value
    if isinstance(value, int) and not isinstance(value, bool):
        return str(int(value))
    if isinstance(value, float):
        return repr(float(value))
    raise TypeError(f"a value must be str, int or float, not {type(value).__name__}")


class Channel(MutableMapping[str, str]):
    """The channel `name` (1 to 63 bytes of UTF-8), opened for this process.

    It is created with `megabytes` MiB (2 to 20; other sizes are clamped)
    when no process holds it open; then `created` is True. A channel lives
    while some process holds it: when the last one closes it, its pairs are
    gone.

    Keys and values are str (a value may be given as an int or a float);
    a text holding a NUL character is refused with BadArgumentError. Pairs
    are listed in the channel's order: on Linux a pair stored anew or with a
    value of another length goes to the end and the others keep their order;
    on Windows pairs keep the order in which their keys were first stored.
    Every call is
    atomic in the library; a read and a later write are two calls, between
    which other processes may change the channel. increment(),
    compare_and_set() and setdefault() read and write in one call.

    A Channel may be used from several threads: its calls take turns. It
    belongs to the process that opened it: another process, a child made
    with fork() too, opens the channel by its name.
    """

    def __init__(self, name: str, megabytes: int = 2) -> None:
        if not isinstance(megabytes, int) or isinstance(megabytes, bool):
            raise TypeError(f"megabytes must be int, not {type(megabytes).__name__}")
        native_name = _text.argument(name, "channel name")
        self._name = name
        self._lock = threading.Lock()
        with process_status_lock:
            handle = _init(native_name, min(max(megabytes, 2), 20))
            status = exports.cacheError(None)
        what = f"opening channel {name!r}"
        if not handle:
            # Another thread outside this package may have read the
            # process's last error first; no handle is a failure all the same.
            raise error_for(status if status < 0 else CACHE_SYSTEM_ERROR, what)
        self._handle: Optional[int] = handle
        self._created: bool = status != CACHE_ALREADY_OPEN
        self._owner = os.getpid()
        self._finalizer = weakref.finalize(self, _close_handle, handle, self._owner)

    # Open and close

    @property
    def name(self) -> str:
        return self._name

    @property
    def created(self) -> bool:
        """Whether this open made the channel (no process held it before)."""
        return self._created

    @property
    def closed(self) -> bool:
        return self._handle is None

    def close(self) -> None:
        """Closes the handle; later calls raise BadArgumentError. Closing
        again does nothing."""
        with self._lock:
            self._handle = None
            self._finalizer()

    def __enter__(self) -> "Channel":
        return self

    def __exit__(self, *exception: Any) -> None:
        self.close()

    def __repr__(self) -> str:
        return f"<zelvik.Channel {self._name!r}{' closed' if self.closed else ''}>"

    def __reduce__(self) -> NoReturn:
        raise TypeError("a zelvik.Channel belongs to the process that opened it: "
                        "open the channel by its name in the other process")

    # The mapping

    def __setitem__(self, key: str, value: Value) -> None:
        native_key = _text.argument(key, "key")
        native_value = _text.argument(_stored_text(value), "value")
        with self._lock:
            check(_set(self._live(), native_key, native_value), self._about("storing", key))

    def __getitem__(self, key: str) -> str:
        native_key = _text.argument(key, "key")
        with self._lock:
            value, status = self._text_call(_get, native_key)
        check(status, self._about("reading", key))
        return _text.result(value)

    def __delitem__(self, key: str) -> None:
        native_key = _text.argument(key, "key")
        with self._lock:
            check(_delete(self._live(), native_key), self._about("deleting", key))

    def __contains__(self, key: object) -> bool:
        if not isinstance(key, str):
            return False
        native_key = _text.argument(key, "key")
        with self._lock:
            handle = self._live()
            # The export leaves the last error alone when it answers, so it
            # is cleared first: a 0 then comes with a failure of its own when
            # the channel is damaged or its lock cannot be had.
            exports.cacheError(handle)
            if _exists(handle, native_key) == 1:
                return True
            check(exports.cacheError(handle), f"looking up a key of channel {self._name!r}")
            return False

    def __len__(self) -> int:
        with self._lock:
            return check(exports.cacheCount(self._live()), f"counting the pairs of channel {self._name!r}")

    def __iter__(self) -> Iterator[str]:
        """The keys in stored order, as they are when the iteration starts."""
        return iter(self._keys())

    def items(self) -> ItemsView[str, str]:
        """The pairs in stored order, read anew by each iteration: the keys
        as they are when it starts, each with its value at the time it is
        reached; a key deleted in between is left out."""
        return _Pairs(self)

    def values(self) -> ValuesView[str]:
        """The values in stored order, read anew by each iteration."""
        return _Values(self)

    def clear(self) -> None:
        self.wipe("")

    def wipe(self, prefix: str) -> int:
        """Deletes every pair whose key begins with `prefix` (every pair for
        "") and returns how many went."""
        native_prefix = _text.argument(prefix, "prefix")
        with self._lock:
            return check(_wipe(self._live(), native_prefix), self._about("wiping the keys beginning with", prefix))

    # Atomic updates

    def increment(self, key: str, by: int = 1) -> int:
        """Adds `by` to the value of `key` read as a 64-bit integer (a missing
        key counts as 0), stores the sum and returns it, in one step that no
        other process's change comes between. NotANumberError (a ValueError)
        when the value is no such integer ("1.5", " 1"), OutOfRangeError when
        the sum lies outside 64 bits; the value is then left as it was."""
        if not isinstance(by, int) or isinstance(by, bool):
            raise TypeError(f"by must be int, not {type(by).__name__}")
        if not _INT64_MIN <= by <= _INT64_MAX:
            raise OutOfRangeError(self._about(f"adding {by} to", key))
        native_key = _text.argument(key, "key")
        total = ctypes.c_int64()
        with self._lock:
            check(_increment(self._live(), native_key, by, ctypes.byref(total)), self._about("adding to", key))
        return total.value

    def compare_and_set(self, key: str, expected: Optional[Value], value: Value) -> bool:
        """Stores `value` only when the value of `key` is still `expected`
        (None: only when the key is absent), in one step that no other
        process's change comes between. True when it stored, False when the
        value was another, with nothing changed."""
        native_key = _text.argument(key, "key")
        native_expected = None if expected is None else _text.argument(_stored_text(expected), "expected value")
        native_value = _text.argument(_stored_text(value), "value")
        with self._lock:
            status = _compare_set(self._live(), native_key, native_expected, native_value)
        if status == CACHE_CONFLICT:
            return False
        check(status, self._about("storing", key))
        return True

    def setdefault(self, key: str, default: Value = "") -> str:
        """The value of `key`; when the key is absent, `default` is stored
        first, in one step, so that of several processes asking at once
        exactly one stores its default and every one returns the same
        value."""
        while True:
            if self.compare_and_set(key, None, default):
                return _stored_text(default)
            try:
                return self[key]
            except NotFoundError:
                continue  # deleted in between: ask again

    # Numbers and ages

    def get_int(self, key: str) -> int:
        """The value read as the library reads an integer, like C's atoi:
        leading digits, "abc" as 0, saturating at the int32 limits."""
        return int(self._number_call(_get_int, key, "reading as an integer"))

    def get_float(self, key: str) -> float:
        """The value read as the library reads a decimal number, a comma
        counting as the point ("21,5" is 21.5), like C's atof otherwise."""
        return float(self._number_call(_get_double, key, "reading as a number"))

    def get_int_strict(self, key: str) -> int:
        """The value as an int32 when the whole of it is one ("-12", "007");
        NotANumberError for any other value ("12abc", " 12", "1,5")."""
        number = _numbers.whole_integer(self[key])
        if number is None:
            raise NotANumberError(self._about("reading as an integer", key))
        return number

    def get_float_strict(self, key: str) -> float:
        """The value as a decimal number when the whole of it is one, a point
        or a comma serving as the point ("-1,5", "2.5e3", "inf");
        NotANumberError for any other value ("1,5,7", "1e", " 1") and for a
        number beyond the range of a double."""
        number = _numbers.whole_decimal(self[key])
        if number is None:
            raise NotANumberError(self._about("reading as a number", key))
        return number

    def age_ms(self, key: str) -> int:
        """Milliseconds since the pair was last stored, by any process
        (counted modulo 2**32)."""
        return int(self._number_call(_last_update, key, "reading the age of")) & 0xFFFFFFFF

    # The calls

    def _live(self) -> int:
        """The handle, for a call from the process that opened it."""
        if self._handle is None:
            raise BadArgumentError(f"channel {self._name!r} is closed")
        if os.getpid() != self._owner:
            raise BadArgumentError(f"channel {self._name!r} was opened by process {self._owner}: "
                                   "open it by its name in this one")
        return self._handle

    def _about(self, doing: str, key: str) -> str:
        return f"{doing} {key!r} in channel {self._name!r}"

    def _text_call(self, function: Callable[[int, _Argument], _text.Native],
                   argument: _Argument) -> Tuple[_text.Native, int]:
        """Calls an export that returns a copy of a text, and its status.
        ctypes has copied the text into Python when the call returns, so the
        copy that the handle's pool keeps is given back at once: a script
        that reads for days does not grow."""
        handle = self._live()
        value = function(handle, argument)
        status = exports.cacheError(handle)
        exports.cacheCleanup(handle)
        return value, status

    def _number_call(self, function: Callable[[int, _text.Native], Union[int, float]], key: str,
                     doing: str) -> Union[int, float]:
        native_key = _text.argument(key, "key")
        with self._lock:
            handle = self._live()
            number: Union[int, float] = function(handle, native_key)
            status = exports.cacheError(handle)
        check(status, self._about(doing, key))
        return number

    def _keys(self) -> List[str]:
        keys: List[str] = []
        with self._lock:
            while True:
                key, status = self._text_call(_key_at, len(keys))
                if status == CACHE_NOT_FOUND:
                    return keys
                check(status, f"listing the keys of channel {self._name!r}")
                keys.append(_text.result(key))

    def _values(self) -> Iterator[str]:
        position = 0
        while True:
            with self._lock:
                value, status = self._text_call(_value_at, position)
            # Past the last pair the value export answers CACHE_BAD_ARGUMENT.
            if status == CACHE_BAD_ARGUMENT:
                return
            check(status, f"listing the values of channel {self._name!r}")
            yield _text.result(value)
            position += 1

    def _pairs(self) -> Iterator[Tuple[str, str]]:
        for key in self._keys():
            try:
                yield key, self[key]
            except NotFoundError:
                continue


class _Pairs(ItemsView[str, str]):
    _mapping: Channel

    def __iter__(self) -> Iterator[Tuple[str, str]]:
        return self._mapping._pairs()


class _Values(ValuesView[str]):
    _mapping: Channel

    def __iter__(self) -> Iterator[str]:
        return self._mapping._values()
