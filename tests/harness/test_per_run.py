"""What a run makes once for all its workers (runs.PerRun): made by the
first asker only, in the run's folder, and its error raised again to every
later asker, as pytest keeps a fixture's error. Each worker holds a PerRun
of its own over the same folder; two here stand for two workers."""

import pytest

from winelab import runs


def test_made_once_for_every_worker(tmp_path):
    made = []

    def make(folder):
        made.append(folder)
        (folder / "setup.exe").write_bytes(b"MZ")
        return {"path": folder / "setup.exe"}

    first, second = runs.PerRun(tmp_path), runs.PerRun(tmp_path)
    assert first.get("inno-graylark-x86", make) == second.get("inno-graylark-x86", make)
    assert made == [tmp_path / "inno-graylark-x86"]
    assert second.get("inno-graylark-x64", make)["path"].read_bytes() == b"MZ"
    assert len(made) == 2, "another key is another product"


def test_an_error_is_raised_again_to_every_later_asker(tmp_path):
    tries = []

    def fail(folder):
        tries.append(folder)
        raise runs.HarnessError("ISCC failed (2)")

    for worker in (runs.PerRun(tmp_path), runs.PerRun(tmp_path)):
        with pytest.raises(runs.HarnessError, match=r"ISCC failed \(2\)"):
            worker.get("inno-standin-x86", fail)
    assert len(tries) == 1, "a failed making is not tried again"
