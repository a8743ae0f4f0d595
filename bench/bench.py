#!/usr/bin/env python3
"""Measures the diamond program against its limit under a private Xvfb.

Runs the per-block benchmarks once, then in turn, several times each, the
pause-only twin (the program drawing nothing), the program on the plainest
fill-and-sync service and the real program, and prints for every run its wall
time, user+system CPU, peak resident memory and the display server's CPU. The
summary checks the targets and the script exits non-zero if one is missed.

Called by bench/bench.sh after the build; standard library only.
"""

import argparse
import json
import os
import signal
import statistics
import subprocess
import sys
import tempfile
import time

CALLS_PER_RUN = 29400          # Rectangle calls of a whole run
MIB = 1024 * 1024

# Targets.
WALL_OVER_LIMIT = 1.02         # whole run against pause-only + 29400 round trips
RECTANGLE_OVER_ROUND_TRIP = 1.15
PROGRAM_CPU_S = 0.6
SERVER_CPU_S = 0.7
PEAK_RSS_MIB = 8.0
IN_PROCESS_PER_BLOCK_US = 3.0  # "a few µs": fill, lock, yield
BUSY_FRACTION = 0.05           # CPU above this share of the wall time means spinning


# The desktops of the runs at each scale: a screen where the window fits at
# that scale, and the Xft.dpi resource that asks for it (none: scale 1).
SCALES = {1: ("1280x1024x24", None), 2: ("3840x2160x24", 192), 3: ("2560x2560x24", 288)}
SCALE_CPU_OVER_1 = 1.25        # the program's CPU at a scale against at 1


def start_server(screen="1280x1024x24"):
    """Starts Xvfb on a display number it picks itself; returns (process, name)."""
    read_end, write_end = os.pipe()
    server = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", screen,
         "-nolisten", "tcp", "-noreset"],
        pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    with os.fdopen(read_end, "rb") as pipe:
        while not number.endswith(b"\n"):
            chunk = pipe.read(1)
            if not chunk:
                server.kill()
                sys.exit("bench: Xvfb did not start")
            number += chunk
    return server, ":" + number.decode().strip()


def cpu_seconds(pid):
    """User+system CPU of a running process so far, from /proc/<pid>/stat."""
    with open(f"/proc/{pid}/stat", encoding="ascii") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    # Fields 14 and 15 of the file; the first two (pid, comm) are cut off above.
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def whole_run(measure, executable, env, server_pid):
    """Runs one executable to its end under measure_run; returns its figures."""
    server_before = cpu_seconds(server_pid)
    with tempfile.TemporaryFile() as output, \
            tempfile.NamedTemporaryFile(mode="r", suffix=".json") as result:
        subprocess.run([measure, result.name, executable], env=env, stdout=output, check=True)
        measured = json.load(result)
        output.seek(0)
        written = output.read()
    # The server also closes the connection and frees the window: count it.
    time.sleep(0.3)
    return {
        "wall_s": measured["wall_s"],
        "cpu_s": measured["user_s"] + measured["system_s"],
        "peak_rss_mib": measured["peak_rss_kib"] * 1024 / MIB,
        "server_cpu_s": cpu_seconds(server_pid) - server_before,
        "exit_status": measured["exit_status"],
        "stdout_bytes": len(written),
    }


def run_benchmarks(executable, env):
    """Runs the per-block benchmarks; returns {name: entry} from their JSON."""
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        subprocess.run([executable, f"--benchmark_out={out.name}",
                        "--benchmark_out_format=json"], env=env, check=True)
        report = json.load(out)
    entries = {}
    for entry in report["benchmarks"]:
        if "error_message" in entry:
            sys.exit(f"bench: {entry['name']}: {entry['error_message']}")
        entries[entry["run_name"].split("/")[0]] = entry
    return entries


def nanoseconds(entry):
    scale = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[entry["time_unit"]]
    return entry["real_time"] * scale


def report(checks, results, runs, entries, limit_s):
    """Prints each check, writes the figures to `results` if asked; the status."""
    print()
    for text, passed in checks:
        print(f"{'PASS' if passed else 'FAIL'}  {text}")
    if results:
        with open(results, "w", encoding="utf-8") as out:
            json.dump({"runs": runs, "benchmarks": entries, "limit_s": limit_s}, out, indent=2)
    return 0 if all(passed for _, passed in checks) else 1


def at_scales(args, entries, measure, twin, program, env):
    """Whole runs of the program at scales 1, 2 and 3, each on a desktop of its
    own, taking turns with the pause-only run; prints them and their checks."""
    servers = {}
    try:
        for scale, (screen, dpi) in SCALES.items():
            server, display = start_server(screen)
            servers[scale] = (server, display)
            if dpi is not None:
                subprocess.run([os.path.join(args.build, "bench", "set_resources"), f"Xft.dpi:\t{dpi}\n"],
                               env=dict(os.environ, DISPLAY=display), check=True)
        print(f"\n== whole runs at each scale, {args.runs} rounds, in turn", flush=True)
        print(f"{'run':>4} {'executable':<12} {'wall s':>8} {'cpu s':>7} {'rss MiB':>8} {'Xvfb cpu s':>10}")
        runs = {"pause-only": [], **{f"scale {scale}": [] for scale in SCALES}}
        for n in range(1, args.runs + 1):
            for name in runs:
                scale = int(name.split()[1]) if name != "pause-only" else 1
                server, display = servers[scale]
                executable = twin if name == "pause-only" else program
                figures = whole_run(measure, executable, dict(env, DISPLAY=display), server.pid)
                runs[name].append(figures)
                print(f"{n:>4} {name:<12} {figures['wall_s']:>8.3f} {figures['cpu_s']:>7.3f} "
                      f"{figures['peak_rss_mib']:>8.2f} {figures['server_cpu_s']:>10.2f}", flush=True)
    finally:
        for server, _ in servers.values():
            server.send_signal(signal.SIGTERM)
            server.wait()

    def median(name, key):
        return statistics.median(run[key] for run in runs[name])

    round_trip_us = entries["RectangleBesideRoundTrip"]["round_trip_median_us"]
    limit_s = median("pause-only", "wall_s") + CALLS_PER_RUN * round_trip_us / 1e6
    cpu_1 = median("scale 1", "cpu_s")
    print(f"\n== summary (medians); limit {limit_s:.3f} s = pause-only"
          f" {median('pause-only', 'wall_s'):.3f} s + {CALLS_PER_RUN} x {round_trip_us:.2f} us")
    checks = []
    for scale in SCALES:
        name = f"scale {scale}"
        wall_s, cpu_s = median(name, "wall_s"), median(name, "cpu_s")
        print(f"{name:<8} wall {wall_s:.3f} s = {wall_s / limit_s:.4f} x limit, cpu {cpu_s:.3f} s"
              f" = {cpu_s / cpu_1:.3f} x scale 1, Xvfb cpu {median(name, 'server_cpu_s'):.2f} s,"
              f" peak rss {max(run['peak_rss_mib'] for run in runs[name]):.2f} MiB")
        checks.append((f"{name}: whole run {wall_s:.3f} s <= {WALL_OVER_LIMIT} x limit {limit_s:.3f} s",
                       wall_s <= WALL_OVER_LIMIT * limit_s))
        checks.append((f"{name}: program CPU {cpu_s:.3f} s <= {SCALE_CPU_OVER_1} x scale 1's {cpu_1:.3f} s",
                       cpu_s <= SCALE_CPU_OVER_1 * cpu_1))
    checks.append(("every run ended with status 0 and wrote nothing to standard output",
                   all(run["exit_status"] == 0 and run["stdout_bytes"] == 0
                       for name in runs for run in runs[name])))
    return runs, limit_s, checks


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True, help="the benchmark build directory")
    parser.add_argument("--runs", type=int, default=5, help="whole runs of each (default 5)")
    parser.add_argument("--results", help="also write the figures to this JSON file")
    parser.add_argument("--scales", action="store_true",
                        help="time the program at scales 1, 2 and 3 instead (desktops of 96, 192, 288 DPI)")
    args = parser.parse_args()

    program = os.path.join(args.build, "diamond")
    twin = os.path.join(args.build, "bench", "diamond_pause_only")
    plain = os.path.join(args.build, "bench", "diamond_plain")
    benchmarks = os.path.join(args.build, "bench", "graph_benchmarks")
    measure = os.path.join(args.build, "bench", "measure_run")

    server, display = start_server()
    env = dict(os.environ, DISPLAY=display)
    if args.scales:
        try:
            print(f"== per-block benchmarks (Xvfb {display})", flush=True)
            entries = run_benchmarks(benchmarks, env)
        finally:
            server.send_signal(signal.SIGTERM)
            server.wait()
        runs, limit_s, checks = at_scales(args, entries, measure, twin, program, env)
        return report(checks, args.results, runs, entries, limit_s)
    try:
        print(f"== per-block benchmarks (Xvfb {display})", flush=True)
        entries = run_benchmarks(benchmarks, env)

        print(f"\n== whole runs, {args.runs} of each, in turn", flush=True)
        print(f"{'run':>4} {'executable':<12} {'wall s':>8} {'cpu s':>7} {'rss MiB':>8} "
              f"{'Xvfb cpu s':>10} {'wall/pause-only':>15}")
        runs = {"pause-only": [], "plain": [], "diamond": []}
        for n in range(1, args.runs + 1):
            for name, executable in (("pause-only", twin), ("plain", plain), ("diamond", program)):
                figures = whole_run(measure, executable, env, server.pid)
                runs[name].append(figures)
                ratio = figures["wall_s"] / runs["pause-only"][-1]["wall_s"]
                print(f"{n:>4} {name:<12} {figures['wall_s']:>8.3f} {figures['cpu_s']:>7.3f} "
                      f"{figures['peak_rss_mib']:>8.2f} {figures['server_cpu_s']:>10.2f} "
                      f"{ratio:>15.4f}", flush=True)
    finally:
        server.send_signal(signal.SIGTERM)
        server.wait()

    def median(name, key):
        return statistics.median(run[key] for run in runs[name])

    beside = entries["RectangleBesideRoundTrip"]
    round_trip_us = beside["round_trip_median_us"]
    rectangle_us = beside["rectangle_median_us"]
    pause_only_s = median("pause-only", "wall_s")
    limit_s = pause_only_s + CALLS_PER_RUN * round_trip_us / 1e6
    wall_s = median("diamond", "wall_s")
    cpu_s = median("diamond", "cpu_s")
    server_cpu_s = median("diamond", "server_cpu_s")
    rss_mib = max(run["peak_rss_mib"] for run in runs["diamond"])
    in_process = {name: nanoseconds(entries[name]) / 1e3
                  for name in ("BackBufferFill", "PaintLock", "YieldBeforeBlock")}

    print("\n== summary (medians)")
    print(f"round trip             {round_trip_us:8.2f} us  (p99 {beside['round_trip_p99_us']:.2f},"
          f" mean {beside['round_trip_mean_us']:.2f})")
    print(f"Rectangle              {rectangle_us:8.2f} us  (p99 {beside['rectangle_p99_us']:.2f}),"
          f" {rectangle_us / round_trip_us:.3f} x round trip,"
          f" {rectangle_us - round_trip_us:+.2f} us beyond it")
    print(f"Rectangle alone        {entries['Rectangle']['rectangle_median_us']:8.2f} us  "
          f"(p99 {entries['Rectangle']['rectangle_p99_us']:.2f});"
          f" round trip alone {entries['RoundTrip']['round_trip_median_us']:.2f} us")
    for name, micros in in_process.items():
        print(f"{name:<22} {micros * 1e3:8.1f} ns")
    print(f"pause-only run         {pause_only_s:8.3f} s   cpu {median('pause-only', 'cpu_s'):.3f} s,"
          f" rss {max(r['peak_rss_mib'] for r in runs['pause-only']):.2f} MiB,"
          f" Xvfb cpu {median('pause-only', 'server_cpu_s'):.2f} s")
    print(f"limit                  {limit_s:8.3f} s   = pause-only + {CALLS_PER_RUN} x round trip")
    plain_s = median("plain", "wall_s")
    print(f"plain fill-and-sync    {plain_s:8.3f} s   = {plain_s / limit_s:.4f} x limit,"
          f" cpu {median('plain', 'cpu_s'):.3f} s, rss {max(r['peak_rss_mib'] for r in runs['plain']):.2f} MiB,"
          f" Xvfb cpu {median('plain', 'server_cpu_s'):.2f} s")
    per_block_us = (wall_s - pause_only_s) / CALLS_PER_RUN * 1e6
    print(f"per block in a run     {per_block_us:8.2f} us  (diamond - pause-only) / {CALLS_PER_RUN};"
          f" plain {(plain_s - pause_only_s) / CALLS_PER_RUN * 1e6:.2f} us")
    print(f"diamond run            {wall_s:8.3f} s   = {wall_s / limit_s:.4f} x limit,"
          f" {wall_s / pause_only_s:.4f} x pause-only, {wall_s / plain_s:.4f} x plain")
    print(f"diamond cpu            {cpu_s:8.3f} s   Xvfb cpu {server_cpu_s:.2f} s,"
          f" peak rss {rss_mib:.2f} MiB (highest of the runs)")

    busiest = max(run["cpu_s"] / run["wall_s"] for name in runs for run in runs[name])
    checks = [
        (f"whole run {wall_s:.3f} s <= {WALL_OVER_LIMIT} x limit {limit_s:.3f} s"
         f" = {WALL_OVER_LIMIT * limit_s:.3f} s", wall_s <= WALL_OVER_LIMIT * limit_s),
        (f"Rectangle median {rectangle_us:.2f} us <= {RECTANGLE_OVER_ROUND_TRIP} x round trip"
         f" {round_trip_us:.2f} us", rectangle_us <= RECTANGLE_OVER_ROUND_TRIP * round_trip_us),
        (f"in-process work per block <= {IN_PROCESS_PER_BLOCK_US} us each: "
         + ", ".join(f"{name} {micros * 1e3:.0f} ns" for name, micros in in_process.items()),
         all(micros <= IN_PROCESS_PER_BLOCK_US for micros in in_process.values())),
        (f"program CPU {cpu_s:.3f} s <= {PROGRAM_CPU_S} s", cpu_s <= PROGRAM_CPU_S),
        (f"Xvfb CPU {server_cpu_s:.2f} s <= {SERVER_CPU_S} s", server_cpu_s <= SERVER_CPU_S),
        (f"peak resident memory {rss_mib:.2f} MiB <= {PEAK_RSS_MIB} MiB", rss_mib <= PEAK_RSS_MIB),
        (f"no busy waiting: CPU at most {busiest:.1%} of any run's wall time"
         f" (<= {BUSY_FRACTION:.0%})", busiest <= BUSY_FRACTION),
        ("every run ended with status 0 and wrote nothing to standard output",
         all(run["exit_status"] == 0 and run["stdout_bytes"] == 0
             for name in runs for run in runs[name])),
    ]
    return report(checks, args.results, runs, entries, limit_s)


if __name__ == "__main__":
    sys.exit(main())
