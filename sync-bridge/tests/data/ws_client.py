"""A stock WebSocket client (Debian's python3-websockets) against the
bridge's event stream, driven by the bridge's tests.

    ws_client.py <what> <url> [n]

It writes one line for each thing it saw, and reads a line from its input
wherever the test must do something first (publish an event, say).
"""

import asyncio
import sys
import time

import websockets
from websockets.frames import Opcode


def say(*words):
    print(*words, flush=True)


async def wait_for_test():
    await asyncio.get_running_loop().run_in_executor(None, sys.stdin.readline)


def code_of(error):
    return error.rcvd.code if error.rcvd is not None else "none"


async def ping_and_close(url):
    # The library's own keep-alive pings stay off: the test sends its own.
    async with websockets.connect(url, ping_interval=None, close_timeout=10) as ws:
        say("open")
        pong = await ws.ping()
        await asyncio.wait_for(pong, 5)
        say("pong")
        began = time.monotonic()
        await ws.close()
        say("closed", ws.close_code, "fast" if time.monotonic() - began < 2 else "slow")


async def events(url, count):
    async with websockets.connect(url, ping_interval=None) as ws:
        say("open")
        await wait_for_test()
        for _ in range(count):
            say("event", await asyncio.wait_for(ws.recv(), 10))


async def refused(url, what):
    async with websockets.connect(url, ping_interval=None, close_timeout=10) as ws:
        say("open")
        if what == "too-big":
            await ws.send("x" * 5000)
        elif what == "small":
            # A message within the limit is read and passed over.
            await ws.send("hello")
            await ws.close()
            say("closed", ws.close_code)
            return
        elif what == "bad-utf8":
            await ws.write_frame(True, Opcode.TEXT, b"ok \xff\xfe")
        elif what == "bad-frame":
            # A final, masked, empty frame of opcode 3, which RFC 6455
            # reserves (the library will not write one itself).
            ws.transport.write(bytes([0x83, 0x80, 0, 0, 0, 0]))
        try:
            await asyncio.wait_for(ws.recv(), 10)
            say("no close")
        except websockets.ConnectionClosed as closed:
            say("closed", code_of(closed))


async def quiet(url, seconds):
    # Silent, but answering the bridge's pings as any client does: the
    # session stays, and an event still comes through after a while.
    async with websockets.connect(url, ping_interval=None) as ws:
        say("open")
        await asyncio.sleep(seconds)
        say("still", "open" if ws.open else "closed")
        await wait_for_test()
        say("event", await asyncio.wait_for(ws.recv(), 10))


async def drop(url, count):
    # Connects and goes away without a word, as a phone that leaves the
    # network does.
    for _ in range(count):
        ws = await websockets.connect(url, ping_interval=None)
        ws.transport.abort()
    say("dropped", count)


def main():
    what, url = sys.argv[1], sys.argv[2]
    n = int(sys.argv[3]) if len(sys.argv) > 3 else 1
    if what == "ping-close":
        job = ping_and_close(url)
    elif what == "events":
        job = events(url, n)
    elif what == "quiet":
        job = quiet(url, n / 1000)
    elif what == "drop":
        job = drop(url, n)
    else:
        job = refused(url, what)
    try:
        asyncio.run(job)
    except Exception as error:  # what went wrong is the test's to report
        say("error", type(error).__name__, error)


main()
