"""Text across the library's boundary.

On Windows the package calls the W exports, which take and give UTF-16
(ctypes' c_wchar_p); elsewhere the A exports, which take and give bytes,
here UTF-8. Bytes that are not UTF-8 (stored by a program that writes
another encoding) come out as lone surrogates, as os.fsdecode gives them, and
go back in as the same bytes, so that a value read and stored again is the
value it was.
"""

import sys

from .errors import BadArgumentError

# What a text export that the package calls takes and gives: str for the W
# forms, which it calls on Windows, bytes for the A forms.
if sys.platform == "win32":
    Native = str
else:
    Native = bytes


def argument(text: str, what: str) -> Native:
    """`text` as the text export takes it. A NUL character is refused here:
    the library reads text up to its first NUL and would see less than it
    was given."""
    if not isinstance(text, str):
        raise TypeError(f"{what} must be str, not {type(text).__name__}")
    if "\0" in text:
        raise BadArgumentError(f"{what} {text!r} holds a NUL character")
    if sys.platform == "win32":
        return text
    try:
        return text.encode("utf-8", "surrogateescape")
    except UnicodeEncodeError as error:
        raise BadArgumentError(f"{what} {text!r} cannot be written as UTF-8 ({error.reason})") from None


def result(text: Native) -> str:
    """A text result as str. ctypes has copied it out of the library's
    buffer already."""
    if sys.platform == "win32":
        return text
    return text.decode("utf-8", "surrogateescape")
