"""Replays the golden cases that the C++ suite's write_golden_inputs writes, through the Python
functions, and writes what each returned in the layout check_golden_outputs reads (the Octave
suite's), so that the same digests hold the Python front to the golden file.

Inputs come in the plug-ins' layout (d x N points, 3 x K tables of 1-based numbers) and are put
into Python's (rows, 0-based numbers); the results are put back into the plug-ins' layout
before they are written. Every number is a little-endian IEEE double."""
import struct

import numpy as np

import tripletmex

GENERAL = ("tripletderivloss", "tripletderiv", "tripletloss")
BLOCK = ("blockderivloss", "blockloss")
EUCLIDEAN = ("euclidloss", "euclidweightsloss", "euclidlossslopes")


class _Reader:
    def __init__(self, data):
        self.data = data
        self.at = 0

    def number(self):
        (value,) = struct.unpack_from("<d", self.data, self.at)
        self.at += 8
        return value

    def count(self):
        return int(self.number())

    def text(self):
        n = self.count()
        s = self.data[self.at : self.at + n].decode("ascii")
        self.at += n
        return s

    def array(self):
        rows, cols = self.count(), self.count()
        values = np.frombuffer(self.data, dtype="<f8", count=rows * cols, offset=self.at)
        self.at += 8 * rows * cols
        return np.array(values.reshape((rows, cols), order="F"), order="F")


def read_cases(path):
    """(name, index, nlhs, inputs) for every case of the file, inputs as MATLAB arrays."""
    with open(path, "rb") as f:
        r = _Reader(f.read())
    while True:
        name = r.text()
        if not name:
            return
        index, nlhs = r.count(), r.count()
        inputs = [r.array() for _ in range(r.count())]
        yield name, index, nlhs, inputs


def _points(X):
    """d x N columns as (N, d) rows: the same memory."""
    return np.ascontiguousarray(X.T)


def _table(T):
    """The first three rows of a table of 1-based numbers as (K, 3) 0-based numbers: what the
    loops read of each (they truncate)."""
    return np.floor(T[:3, :].T) - 1.0


def _metric(M, d):
    return np.asfortranarray(M.reshape(-1, order="F")[: d * d].reshape((d, d), order="F"))


def _column(v):
    return np.asarray(v, dtype=np.float64).reshape(-1, 1)


def _vectorised(G):
    return np.asarray(G).reshape(-1, 1, order="F")


def call_case(name, inputs):
    """The outputs of one case in the plug-in's order and layout."""
    if name in GENERAL or name in BLOCK:
        X, T, M = inputs
        args = (_points(X), _table(T), _metric(M, X.shape[0]))
        result = getattr(tripletmex, name)(*args)
        if name.endswith("derivloss"):
            return [_vectorised(result[0]), _column(result[1])]
        if name.endswith("deriv"):
            return [_vectorised(result)]
        return [_column(result)]
    if name in EUCLIDEAN:
        X, T = inputs
        result = getattr(tripletmex, name)(_points(X), _table(T))
        if name == "euclidloss":
            return [_column(result)]
        if name == "euclidweightsloss":
            return [_column(result[0]), _column(result[1])]
        return [_column(result[0]), _column(result[1])]
    if name == "colsmallest":
        A, k = inputs
        B, I = tripletmex.colsmallest(A, k)
        return [np.asarray(B), np.asarray(I, dtype=np.float64) + 1.0]
    raise ValueError(f"no such plug-in: {name}")


def _put_number(out, value):
    out.append(struct.pack("<d", value))


def _put_text(out, s):
    _put_number(out, len(s))
    out.append(s.encode("ascii"))


def _put_slot(out, x):
    _put_number(out, 1)
    _put_text(out, "double")
    rows, cols = x.shape
    _put_number(out, rows)
    _put_number(out, cols)
    out.append(np.asarray(x, dtype="<f8").tobytes(order="F"))


def replay(input_path, output_path):
    """Calls every case and writes the results; returns the count of cases."""
    out = []
    count = 0
    for name, index, nlhs, inputs in read_cases(input_path):
        _put_text(out, name)
        _put_number(out, index)
        try:
            outputs = call_case(name, inputs)
        except (TypeError, ValueError, MemoryError) as error:
            _put_number(out, 1)
            _put_text(out, str(error))
        else:
            slots = outputs[: max(nlhs, 1)]
            _put_number(out, 0)
            _put_number(out, len(slots))
            for x in slots:
                _put_slot(out, x)
        count += 1
    _put_number(out, 0)
    with open(output_path, "wb") as f:
        f.write(b"".join(out))
    return count
