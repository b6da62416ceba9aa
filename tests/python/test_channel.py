"""zelvik.Channel and the package's functions against the built library:
the mapping, numbers and ages, the registry, the utilities, errors as
exceptions, and text beyond ASCII."""

import enum
import hashlib
import math
import pickle
import subprocess
import threading
import time
import zlib

import pytest
from conftest import environment, unique_name

import zelvik

# The mapping


def test_a_channel_behaves_as_a_dict_of_its_pairs_in_stored_order(channel):
    channel["rate"] = "1,25"
    channel["owner"] = "build farm"
    channel["count"] = 7
    channel["owner"] = "test farms"  # a value of the same length: replaced in place, keeps its position
    channel["rate"] = "1,5"          # of another length: stored anew at the end
    assert channel["rate"] == "1,5"
    assert channel["count"] == "7"
    assert len(channel) == 3
    assert list(channel) == ["owner", "count", "rate"]
    assert list(channel.keys()) == ["owner", "count", "rate"]
    assert list(channel.values()) == ["test farms", "7", "1,5"]
    assert list(channel.items()) == [("owner", "test farms"), ("count", "7"), ("rate", "1,5")]
    assert dict(channel) == {"rate": "1,5", "owner": "test farms", "count": "7"}
    assert "owner" in channel and "nobody" not in channel and 5 not in channel
    assert ("owner", "test farms") in channel.items()

    del channel["owner"]              # the others keep their order
    assert list(channel.items()) == [("count", "7"), ("rate", "1,5")]
    assert channel.get("owner") is None
    assert channel.get("owner", "none") == "none"
    assert channel.get("rate", "none") == "1,5"
    assert channel.pop("count") == "7"
    channel.update({"a": "1", "b": "2"})
    assert channel.setdefault("a", "9") == "1"
    assert channel == {"rate": "1,5", "a": "1", "b": "2"}


def test_a_missing_key_raises_key_error_with_the_librarys_code(channel):
    for action in (lambda: channel["missing"], lambda: channel.__delitem__("missing"),
                   lambda: channel.get_int("missing"), lambda: channel.get_float("missing"),
                   lambda: channel.get_int_strict("missing"), lambda: channel.age_ms("missing")):
        with pytest.raises(KeyError) as raised:
            action()
        assert isinstance(raised.value, zelvik.NotFoundError)
        assert (raised.value.code, raised.value.name) == (-5, "CACHE_NOT_FOUND")
        assert "'missing'" in str(raised.value) and channel.name in str(raised.value)


def test_wipe_deletes_the_keys_with_a_prefix_and_counts_them(channel):
    for key in ("job.1", "job.2", "jobless", "other"):
        channel[key] = "x"
    assert channel.wipe("job.") == 2
    assert list(channel) == ["jobless", "other"]
    assert channel.wipe("nothing") == 0
    assert channel.wipe("") == 2
    assert len(channel) == 0
    channel["again"] = "y"
    channel.clear()
    assert list(channel.items()) == []


def test_an_empty_key_and_an_empty_value_are_pairs_like_any_other(channel):
    channel[""] = ""
    assert "" in channel and channel[""] == "" and list(channel.items()) == [("", "")]


def test_iterating_takes_the_keys_as_they_are_when_it_starts(channel):
    for key in "abcd":
        channel[key] = key
    for key in channel:               # deleting meanwhile skips nothing
        del channel[key]
    assert len(channel) == 0


def test_a_view_reads_the_channel_anew_each_time(channel):
    items, values = channel.items(), channel.values()
    channel["a"] = "1"
    assert list(items) == [("a", "1")] and list(values) == ["1"]
    channel["b"] = "2"
    assert list(items) == [("a", "1"), ("b", "2")] and len(values) == 2


def test_values_of_other_types_than_text_and_numbers_are_refused(channel):
    for value in (None, b"bytes", True, ["list"]):
        with pytest.raises(TypeError):
            channel["key"] = value
    with pytest.raises(TypeError):
        channel[b"key"] = "value"
    assert len(channel) == 0
    channel["pi"] = 3.5
    channel["level"] = Level.HIGH
    assert (channel["pi"], channel["level"]) == ("3.5", "2")


class Level(enum.IntEnum):
    HIGH = 2


# Opening and closing


def test_created_tells_whether_this_open_made_the_channel():
    name = unique_name()
    with zelvik.Channel(name, megabytes=4) as first:
        first["shared"] = "yes"
        with zelvik.Channel(name) as second:
            assert first.created and not second.created
            assert second["shared"] == "yes"
            assert name in zelvik.channels()
    # The last holder closed it: the next open makes it anew, empty.
    with zelvik.Channel(name) as again:
        assert again.created and len(again) == 0


def test_a_closed_channel_refuses_every_call_and_closing_again_does_nothing():
    channel = zelvik.Channel(unique_name())
    channel.close()
    channel.close()
    assert channel.closed and "closed" in repr(channel)
    for action in (lambda: channel["key"], lambda: channel.__setitem__("key", "value"), lambda: len(channel),
                   lambda: "key" in channel, lambda: list(channel), lambda: channel.wipe(""),
                   lambda: channel.get("key")):
        with pytest.raises(zelvik.BadArgumentError, match="is closed"):
            action()


@pytest.mark.parametrize("name", ["", "n" * 64, "é" * 32])
def test_a_name_the_library_refuses_raises_bad_argument(name):
    with pytest.raises(zelvik.BadArgumentError) as raised:
        zelvik.Channel(name)
    assert raised.value.code == -6


def test_a_name_of_63_bytes_is_the_longest():
    with zelvik.Channel("n" * (63 - len(unique_name())) + unique_name()) as channel:
        assert channel.created


def test_a_channel_cannot_be_pickled_or_copied_to_another_process(channel):
    with pytest.raises(TypeError, match="open the channel by its name"):
        pickle.dumps(channel)


# Errors


@pytest.mark.parametrize("call", [
    lambda channel: channel.__setitem__("a\0b", "value"),
    lambda channel: channel.__setitem__("key", "val\0ue"),
    lambda channel: channel["a\0b"],
    lambda channel: channel.__delitem__("a\0b"),
    lambda channel: "a\0b" in channel,
    lambda channel: channel.wipe("\0"),
    lambda channel: channel.get_float("a\0"),
    lambda channel: zelvik.Channel("name\0other"),
    lambda channel: zelvik.remove("name\0"),
    lambda channel: zelvik.crc32("a\0b"),
    lambda channel: zelvik.md5("a\0b"),
], ids=["set key", "set value", "get", "delete", "contains", "wipe", "number", "open", "remove", "crc32", "md5"])
def test_a_text_holding_a_nul_character_is_refused_before_the_call(channel, call):
    channel["a"] = "kept"
    with pytest.raises(zelvik.BadArgumentError, match="NUL character"):
        call(channel)
    assert dict(channel) == {"a": "kept"}


def test_a_pair_that_does_not_fit_raises_channel_full_and_changes_nothing(channel):
    channel["small"] = "value"
    with pytest.raises(zelvik.ChannelFullError) as raised:
        channel["huge"] = "x" * (3 * 1024 * 1024)
    assert (raised.value.code, raised.value.name) == (-8, "CACHE_CHANNEL_FULL")
    assert dict(channel) == {"small": "value"}


def test_every_library_code_has_its_exception_under_zelvik_error():
    codes = {-1: zelvik.NoFreeSlotError, -5: zelvik.NotFoundError, -6: zelvik.BadArgumentError,
             -7: zelvik.SystemRefusedError, -8: zelvik.ChannelFullError, -9: zelvik.OutOfMemoryError,
             -10: zelvik.ChannelDamagedError, -11: zelvik.NotANumberError, -12: zelvik.OutOfRangeError,
             -13: zelvik.ConflictError, -100: zelvik.EnumerationFailedError}
    for code, error in codes.items():
        raised = zelvik.errors.error_for(code, "a call")
        assert type(raised) is error and isinstance(raised, zelvik.ZelvikError)
        assert raised.code == code and str(raised).startswith("a call: ")
        assert pickle.loads(pickle.dumps(raised)).code == code
    unknown = zelvik.errors.error_for(-42, "a call")
    assert isinstance(unknown, zelvik.UnknownCodeError) and unknown.code == -42
    assert pickle.loads(pickle.dumps(unknown)).code == -42


def test_removing_a_channel_that_is_not_registered_raises_not_found():
    with pytest.raises(zelvik.NotFoundError):
        zelvik.remove(unique_name("never-opened"))


def test_removing_drops_the_name_from_the_registry_while_the_handle_works(channel):
    channel["still"] = "here"
    zelvik.remove(channel.name)
    assert channel.name not in zelvik.channels()
    assert channel["still"] == "here"


# Numbers and ages


@pytest.mark.parametrize("text, integer, decimal", [
    ("42", 42, 42.0),
    ("-12", -12, -12.0),
    ("21,5", 21, 21.5),
    ("2.5e3", 2, 2500.0),
    ("12abc", 12, 12.0),
    ("abc", 0, 0.0),
    ("", 0, 0.0),
    ("99999999999", 2147483647, 99999999999.0),
    ("-99999999999", -2147483648, -99999999999.0),
])
def test_the_lenient_reads_are_the_librarys_like_atoi_and_atof_with_a_decimal_comma(channel, text, integer, decimal):
    channel["n"] = text
    assert channel.get_int("n") == integer
    assert channel.get_float("n") == decimal


# text, as an integer, as a double; None where the strict read refuses it.
STRICT_NUMBERS = [
    ("42", 42, 42.0),
    ("+7", 7, 7.0),
    ("007", 7, 7.0),
    ("-2147483648", -2147483648, -2147483648.0),
    ("2147483648", None, 2147483648.0),
    ("000000000000000000001", 1, 1.0),
    ("-1,5", None, -1.5),
    ("1.5", None, 1.5),
    ("2.5e3", None, 2500.0),
    (".5", None, 0.5),
    ("5.", None, 5.0),
    (",5E-1", None, 0.05),
    ("inf", None, math.inf),
    ("-Infinity", None, -math.inf),
    ("NaN", None, math.nan),
    ("4.9e-324", None, 5e-324),
    ("1e999", None, None),
    ("1e-400", None, None),
    ("0e999", None, 0.0),
    ("12abc", None, None),
    (" 12", None, None),
    ("12 ", None, None),
    ("1,5,7", None, None),
    ("1e", None, None),
    ("e5", None, None),
    (".", None, None),
    ("+", None, None),
    ("", None, None),
    ("infinit", None, None),
    ("0x10", None, None),
    ("1_000", None, None),
    ("١٢", None, None),              # Arabic-Indic digits are not decimal digits here
    ("1" * 5000, None, None),
]


def same_number(a, b):
    if a is None or b is None:
        return a is b
    return (math.isnan(a) and math.isnan(b)) or (a == b and math.copysign(1, a) == math.copysign(1, b))


def strictly(read, key):
    """What a strict read gives: the number, or None for NotANumberError."""
    try:
        return read(key)
    except zelvik.NotANumberError as error:
        assert error.code == -11 and isinstance(error, ValueError)
        return None


@pytest.mark.parametrize("text, integer, decimal", STRICT_NUMBERS)
def test_the_strict_reads_take_only_a_whole_number(channel, text, integer, decimal):
    channel["n"] = text
    assert same_number(strictly(channel.get_int_strict, "n"), integer)
    assert same_number(strictly(channel.get_float_strict, "n"), decimal)


def test_the_strict_reads_agree_with_those_of_zelvik_hpp():
    """The C++ layer reads each text through the library; its strict reads
    are the rule the package's follow."""
    texts = [text for text, _, _ in STRICT_NUMBERS] + ["-0", "1e308", "1.7976931348623157e308", "2e-324",
                                                       "3e-324", "0,1", "123456789012345678901234567890"]
    probe = subprocess.run([environment("ZELVIK_PROBE"), unique_name("probe"), *texts], capture_output=True,
                           text=True, timeout=60, check=True)
    lines = probe.stdout.splitlines()
    assert len(lines) == len(texts)
    channel_name = unique_name()
    with zelvik.Channel(channel_name) as channel:
        for text, line in zip(texts, lines):
            cpp_integer, cpp_decimal = (None if word == "notANumber" else float(word) for word in line.split())
            channel["n"] = text
            integer = strictly(channel.get_int_strict, "n")
            assert same_number(None if integer is None else float(integer), cpp_integer), text
            assert same_number(strictly(channel.get_float_strict, "n"), cpp_decimal), text


def test_the_age_of_a_pair_counts_from_its_last_store(channel):
    channel["fresh"] = "1"
    time.sleep(0.3)
    assert 250 <= channel.age_ms("fresh") < 5000
    channel["fresh"] = "2"
    assert channel.age_ms("fresh") < 250


# The utilities


@pytest.mark.parametrize("text", ["", "123456789", "Zürich", "日本語", "🦀 crab", "x" * 10000])
def test_crc32_and_md5_hash_the_utf8_bytes_as_zlib_and_hashlib_do(text):
    assert zelvik.crc32(text) == zlib.crc32(text.encode())
    assert zelvik.md5(text) == hashlib.md5(text.encode()).hexdigest().upper()


def test_the_clock_and_the_version():
    before = int(time.time())
    assert before <= zelvik.unix_time() <= int(time.time())
    major, minor, patch, tweak = (int(part) for part in environment("ZELVIK_VERSION").split("."))
    assert zelvik.version() == major * 1000 + minor * 100 + patch * 10 + tweak
    assert zelvik.__version__ == environment("ZELVIK_VERSION")


# Text beyond ASCII


@pytest.mark.parametrize("text", ["Zürich", "日本語のキー", "Ελληνικά", "emoji 🦀🚀", "mixed é\u0301 and \u200b"])
def test_non_ascii_text_round_trips_as_keys_values_and_names(channel, text):
    channel[text] = text + " value"
    assert channel[text] == text + " value"
    assert list(channel.items()) == [(text, text + " value")]
    assert text in channel
    name = unique_name(text[:8])
    with zelvik.Channel(name) as named:
        assert name in zelvik.channels()
        named["k"] = text
        with zelvik.Channel(name) as again:
            assert again["k"] == text


def test_bytes_that_are_not_utf8_come_back_as_they_went_in(channel):
    # A lone surrogate of the range U+DC80..U+DCFF stands for one byte that
    # is not UTF-8 (here Latin-1's é), as in os.fsdecode.
    channel["latin"] = "caf\udce9"
    assert channel["latin"] == "caf\udce9"
    assert zelvik.crc32("caf\udce9") == zlib.crc32(b"caf\xe9")


def test_text_that_no_bytes_can_stand_for_is_refused(channel):
    with pytest.raises(zelvik.BadArgumentError, match="cannot be written as UTF-8"):
        channel["lone"] = "\ud800"
    assert len(channel) == 0


# Threads


def test_threads_sharing_a_channel_each_get_the_status_of_their_own_call(channel):
    """A handle's last error is one for all its users: the Channel's calls
    take turns, so that one thread's "not found" is never read as
    another's."""
    channel["present"] = "here"
    problems = []

    def read(key, expected, rounds=3000):
        for _ in range(rounds):
            if channel.get(key) != expected:
                problems.append(key)
                return

    threads = [threading.Thread(target=read, args=("present", "here")),
               threading.Thread(target=read, args=("absent", None)),
               threading.Thread(target=read, args=("present", "here"))]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert problems == []


def test_increment_adds_in_one_step_and_refuses_what_is_no_64_bit_integer(channel):
    assert channel.increment("jobs") == 1
    assert channel.increment("jobs", by=41) == 42
    assert channel.increment("jobs", -50) == -8
    assert channel["jobs"] == "-8"
    for stored, by, error in [("1.5", 1, zelvik.NotANumberError), (" 1", 1, zelvik.NotANumberError),
                              (str(2**63 - 1), 1, zelvik.OutOfRangeError), ("0", 2**63, zelvik.OutOfRangeError)]:
        channel["n"] = stored
        with pytest.raises(error) as raised:
            channel.increment("n", by)
        assert isinstance(raised.value, ValueError) and channel["n"] == stored
    with pytest.raises(TypeError):
        channel.increment("n", 1.5)


def test_compare_and_set_stores_only_over_the_value_expected(channel):
    assert channel.compare_and_set("owner", None, "me")
    assert not channel.compare_and_set("owner", None, "you")
    assert not channel.compare_and_set("owner", "someone", "you")
    assert channel.compare_and_set("owner", "me", 7)
    assert channel["owner"] == "7"
    assert channel.setdefault("owner", "ignored") == "7"
    assert channel.setdefault("fresh", 2.5) == "2.5" and channel["fresh"] == "2.5"
