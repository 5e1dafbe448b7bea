#!/usr/bin/env python3
"""Python's json.load + json.dump on the same inventories as bench_store, as a yardstick."""
import json
import os
import statistics
import tempfile
import time

with tempfile.TemporaryDirectory() as folder:
    path = os.path.join(folder, "bestand.json")
    print(f"{'items':>8} {'load ms':>10} {'dump ms':>10}")
    for n in (100, 1000, 10000):
        data = {f"Gegenstand Nr. {i} äöü": {"ist": i % 17, "soll": 10} for i in range(n)}
        with open(path, "w", encoding="utf-8") as f:
            json.dump(data, f, indent=4, ensure_ascii=True)
        runs = 31 if n >= 10000 else 101
        loads, dumps = [], []
        for _ in range(runs):
            t = time.perf_counter()
            with open(path, "r", encoding="utf-8") as f:
                loaded = json.load(f)
            loads.append((time.perf_counter() - t) * 1000)
            t = time.perf_counter()
            with open(path, "w", encoding="utf-8") as f:
                json.dump(loaded, f, indent=4, ensure_ascii=True)
            dumps.append((time.perf_counter() - t) * 1000)
        print(f"{n:>8} {statistics.median(loads):>10.2f} {statistics.median(dumps):>10.2f}")
