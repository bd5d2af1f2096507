#!/usr/bin/env python3
"""TCP proxy that delays every byte by a fixed time in each direction (no bandwidth limit, no loss),
to see a store's MariaDB as a store in another city would.

    delay_proxy.py TARGET_HOST TARGET_PORT DELAY_MS

It listens on two loopback ports of the system's choosing and prints "ready PORT CONTROL_PORT".
A client that connects to CONTROL_PORT reads one line, "<round trips> <connections>", counted since
the last such read: a round trip is each burst the clients send after the server has answered (the
first send of a connection included). Runs until killed.
"""

import asyncio
import sys


class Counters:
    def __init__(self):
        self.round_trips = 0
        self.connections = 0


async def pump(reader, writer, delay, on_burst=None, on_data=None):
    """Copies reader to writer, each chunk delivered `delay` seconds after it arrived."""
    loop = asyncio.get_running_loop()
    queue = asyncio.Queue()

    async def deliver():
        while True:
            due, data = await queue.get()
            if data is None:
                break
            wait = due - loop.time()
            if wait > 0:
                await asyncio.sleep(wait)
            writer.write(data)
            await writer.drain()
        writer.close()

    sender = asyncio.create_task(deliver())
    try:
        while True:
            data = await reader.read(65536)
            if not data:
                break
            if on_burst:
                on_burst()
            if on_data:
                on_data()
            queue.put_nowait((loop.time() + delay, data))
    except (ConnectionError, OSError):
        pass
    queue.put_nowait((loop.time() + delay, None))
    try:
        await sender
    except (ConnectionError, OSError):
        pass


async def main():
    host, port, delay_ms = sys.argv[1:4]
    delay = float(delay_ms) / 1000.0
    counters = Counters()

    async def serve(client_reader, client_writer):
        try:
            server_reader, server_writer = await asyncio.open_connection(host, int(port))
        except OSError:
            client_writer.close()
            return
        counters.connections += 1
        sock = client_writer.get_extra_info("socket")
        if sock is not None:
            import socket
            sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        sock = server_writer.get_extra_info("socket")
        if sock is not None:
            import socket
            sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        # A client burst is a new round trip only when the server spoke since the last one.
        state = {"answered": True}

        def client_burst():
            if state["answered"]:
                counters.round_trips += 1
                state["answered"] = False

        def server_spoke():
            state["answered"] = True

        await asyncio.gather(pump(client_reader, server_writer, delay, on_burst=client_burst),
                             pump(server_reader, client_writer, delay, on_data=server_spoke))

    async def control(reader, writer):
        writer.write(f"{counters.round_trips} {counters.connections}\n".encode())
        counters.round_trips = 0
        counters.connections = 0
        await writer.drain()
        writer.close()

    proxy = await asyncio.start_server(serve, "127.0.0.1", 0, backlog=512)
    ctl = await asyncio.start_server(control, "127.0.0.1", 0)
    print("ready", proxy.sockets[0].getsockname()[1], ctl.sockets[0].getsockname()[1], flush=True)
    async with proxy, ctl:
        await asyncio.gather(proxy.serve_forever(), ctl.serve_forever())


if __name__ == "__main__":
    asyncio.run(main())
