#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz targets into fuzz/corpus/ from the unit-test cases.

response_reader: a control byte and piece sizes (see ResponseReaderFuzzer.cpp), then the response;
large cases use run expansion (FE c v = (c + 1) * 512 bytes of v) to stay small on disk.
custom_action_data: the data as UTF-16LE.
exchange: the deadline byte, then a script of writes and reads (see ExchangeFuzzer.cpp).
"""
import pathlib
import shutil

HERE = pathlib.Path(__file__).resolve().parent
OK = b"HTTP/1.1 200 OK\r\n"
TE = OK + b"Transfer-Encoding: chunked\r\n\r\n"


def run(byte, count_512):
    """count_512 * 512 copies of byte, expanded by the harness."""
    return bytes([0xFE, count_512 - 1]) + byte


# (name, response, expanded)
RESPONSES = [
    ("content_length", OK + b"Content-Type: text/plain\r\nContent-Length: 5\r\n\r\nhello", False),
    ("bytes_after_content_length", OK + b"Content-Length: 2\r\n\r\nokEXTRA", False),
    ("zero_content_length", b"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n", False),
    ("agreeing_content_lengths", OK + b"Content-Length: 2, 2\r\ncontent-length: 2\r\n\r\nok", False),
    ("chunked_extensions_trailer",
     TE + b"5;name=value\r\nhello\r\n6 ; a=\"b;c\"\r\n world\r\n0;last\r\nExpires: never\r\nX-Sum: 1\r\n\r\n",
     False),
    ("chunked_hex_sizes", TE + b"a\r\n0123456789\r\n00F\r\nabcdefghijklmno\r\n0\r\n\r\n", False),
    ("chunked_overrides_length",
     OK + b"Content-Length: 3\r\nTransfer-Encoding: gzip, CHUNKED\r\n\r\n4\r\nabcd\r\n0\r\n\r\n", False),
    ("until_close", b"HTTP/1.1 500 Internal Server Error\r\nServer: test\r\n\r\nto the end", False),
    ("http10_until_close", b"HTTP/1.0 200 OK\r\n\r\nold", False),
    ("other_coding_until_close", OK + b"Transfer-Encoding: gzip\r\nContent-Length: 2\r\n\r\nraw", False),
    ("interim_responses",
     b"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\n" + OK +
     b"Content-Length: 2\r\n\r\nok", False),
    ("no_content", b"HTTP/1.1 204 No Content\r\nContent-Length: 5\r\n\r\nhello", False),
    ("not_modified", b"HTTP/1.1 304 Not Modified\r\nContent-Length: 5\r\n\r\nhello", False),
    ("bare_line_feeds", b"HTTP/1.1 200 OK\nX: 1\nContent-Length: 2\n\nok", False),
    ("no_reason_phrase", b"HTTP/1.1 200\r\nContent-Length: 0\r\n\r\n", False),
    ("trimmed_and_folded", OK + b"X-A: \t v  \r\nX-B: one\r\n \t two\r\nX-C:\r\nContent-Length: 0\r\n\r\n", False),
    ("nul_and_cr_in_value", OK + b"X: a\0b\rc\r\nContent-Length: 0\r\n\r\n", False),
    ("truncated_content_length", OK + b"Content-Length: 10\r\n\r\nhello", False),
    ("truncated_in_trailer", TE + b"0\r\nX: 1\r\n", False),
    ("status_not_digits", b"HTTP/1.1 2OO OK\r\n\r\n", False),
    ("empty_line_before_status", b"\r\n" + OK + b"\r\n", False),
    ("not_http", b"SSH-2.0-OpenSSH", False),
    ("blank_before_colon", OK + b"Content-Length : 0\r\n\r\n", False),
    ("fold_without_field", OK + b" folded\r\n\r\n", False),
    ("content_length_overflow", OK + b"Content-Length: 99999999999999999999999\r\n\r\n", False),
    ("content_lengths_disagree", OK + b"Content-Length: 5\r\nContent-Length: 6\r\n\r\nhello!", False),
    ("chunk_size_junk", TE + b"5 x\r\nhello\r\n0\r\n\r\n", False),
    ("chunk_size_overflow", TE + b"10000000000000000\r\n", False),
    ("chunk_data_not_ended", TE + b"5\r\nhelloX\r\n0\r\n\r\n", False),
    ("malformed_trailer", TE + b"0\r\nnot a field\r\n\r\n", False),
    # Past the 64 KiB limits.
    ("body_over_limit", OK + b"Content-Length: 102400\r\n\r\n" + run(b"a", 200), True),
    ("chunked_body_over_limit",
     TE + b"10000\r\n" + run(b"a", 128) + b"\r\n8000\r\n" + run(b"b", 64) + b"\r\n0\r\n\r\n", True),
    # 20 + 65493 + 23 bytes: exactly the limit of the header section, then one byte more.
    ("header_at_limit", OK + b"X: " + run(b"v", 127) + b"v" * 469 + b"\r\nContent-Length: 0\r\n\r\n", True),
    ("header_over_limit", OK + b"X: " + run(b"v", 127) + b"v" * 470 + b"\r\nContent-Length: 0\r\n\r\n", True),
    ("endless_header_field", OK + b"X: " + run(b"v", 137), True),
    ("endless_status_line", b"HTTP/1.1 200 " + run(b"x", 137), True),
    ("endless_chunk_size_line", TE + b"5;" + run(b"e", 137), True),
    ("endless_trailer", TE + b"0\r\n" + b"T: " + run(b"v", 137), True),
    ("endless_non_http_line", run(b"X", 137), True),
]

# Piece patterns: byte by byte, small mixed pieces with an empty one, 1 KiB then 64 KiB, 5 bytes
# then 4 KiB.
PATTERNS = [b"\x01", b"\x03\x00\x11", b"\xc0\xff"]
LARGE_PATTERNS = [b"\xc0\xff", b"\x05\xc3"]

# The input the fuzzer first failed on: a long line that is no status line, fed whole and in pieces.
FOUND = {"found_non_http_line_pieces": bytes.fromhex("4854fee758e8")}

# Steps of an exchange script.
def done(ms, count):
    return bytes([(ms // 8) & 0x3F, count])


def gives(data, ms=0):
    """Reads that give data, at most 255 bytes each; the first one after ms."""
    steps = b""
    for at in range(0, len(data), 255):
        steps += done(ms if at == 0 else 0, len(data[at:at + 255])) + data[at:at + 255]
    return steps


def byte_by_byte(data):
    return b"".join(done(0, 1) + data[i:i + 1] for i in range(len(data)))


TAKE_ALL = done(0, 255)  # the whole request (it is shorter)
END = done(0, 0)
STALL = b"\x80"


def fails(code):
    return bytes([0xC0, code])


SMALL_OK = OK + b"Content-Length: 5\r\n\r\nhello"
DEADLINE = bytes([62])  # 992 ms

# (name, script)
EXCHANGES = [
    ("at_once", DEADLINE + TAKE_ALL + gives(SMALL_OK)),
    ("partial_writes", DEADLINE + done(8, 1) + done(8, 3) + done(16, 7) + TAKE_ALL + gives(SMALL_OK)),
    ("byte_by_byte", DEADLINE + done(0, 1) * 120 + byte_by_byte(SMALL_OK)),
    ("until_close", DEADLINE + TAKE_ALL + gives(b"HTTP/1.1 200 OK\r\n\r\nto the") + gives(b" end") + END),
    ("chunked_in_pieces",
     DEADLINE + TAKE_ALL + byte_by_byte(TE + b"5;x=y\r\nhello\r\n0\r\nX: 1\r\n\r\n")),
    ("interim_then_final",
     DEADLINE + TAKE_ALL + gives(b"HTTP/1.1 100 Continue\r\n\r\n") + gives(SMALL_OK, 40)),
    ("write_takes_nothing", DEADLINE + done(0, 4) + done(0, 0)),
    ("write_fails", DEADLINE + done(0, 4) + fails(53)),
    ("write_fails_without_code", DEADLINE + done(0, 4) + fails(0)),
    ("write_stalls", DEADLINE + done(0, 4) + STALL),
    ("end_before_any_byte", DEADLINE + TAKE_ALL + END),
    ("end_inside_header", DEADLINE + TAKE_ALL + gives(OK + b"Content-Le") + END),
    ("end_inside_body", DEADLINE + TAKE_ALL + gives(OK + b"Content-Length: 10\r\n\r\nhel") + END),
    ("read_fails", DEADLINE + TAKE_ALL + gives(OK) + fails(54)),
    ("read_stalls", DEADLINE + TAKE_ALL + gives(OK) + STALL),
    ("reader_fails", DEADLINE + TAKE_ALL + gives(b"HTTP/1.1 2OO OK\r\n\r\n") + gives(SMALL_OK)),
    ("deadline_mid_response",
     DEADLINE + done(96, 255) + gives(OK + b"Content-Length: 5\r\n\r\nhe", 296) + gives(b"l", 496)
     + gives(b"lo", 200)),
    ("no_deadline", bytes([0]) + TAKE_ALL + gives(SMALL_OK)),
    ("script_runs_out", DEADLINE + done(8, 10)),
]

CUSTOM_ACTION_DATA = [
    "1|a|b|c|d|e|f", "1|a||c", "||1|a", "1", "1|", "1||||||", "1|a|b|c|d|e|f|g", "1|||||||x",
    "1| a |b | c|\t| |  ", " 1 |a", "1|App|1.0|Software\\Acme\\App|code|IRONSRC01|trial", "", "|||",
    "2|a|b|c|d|e|f", "x1|a|b", "+01 |a", "\t\r\n\v\f 1|a", "0000000001|a", "-1|a", "+-1|a",
    "\u00a01|a", "\u06611|a", "4294967297|a", "18446744073709551617|a", "1.5|a",
    "1|\u00e9t\u00e9|\u4e2d|Software\\\u00c5|c|d|\u00bf",
]


def write(folder, files):
    target = HERE / "corpus" / folder
    shutil.rmtree(target, ignore_errors=True)
    target.mkdir(parents=True)
    for name, data in files.items():
        (target / name).write_bytes(data)


def main():
    responses = {}
    for name, response, expanded in RESPONSES:
        # Large streams in small pieces are slow to run: those seeds come in large pieces only.
        for index, pattern in enumerate(LARGE_PATTERNS if expanded else PATTERNS):
            control = (len(pattern) - 1) | (0x08 if expanded else 0)
            responses[f"{name}_{index}"] = bytes([control]) + pattern + response
    responses.update(FOUND)
    write("response_reader", responses)
    write("custom_action_data",
          {f"case_{i:02}": data.encode("utf-16-le") for i, data in enumerate(CUSTOM_ACTION_DATA)})
    write("exchange", dict(EXCHANGES))


if __name__ == "__main__":
    main()
