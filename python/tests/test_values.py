# SPDX-License-Identifier: Apache-2.0
"""Values, vectors, colours, matrices and boxes convert from and to Python."""

import pickle

import pytest

import vesk


@pytest.mark.parametrize("value, typ, typeName, text", [
    (True, bool, "b", "1"),
    (7, int, "i", "7"),
    (2.5, float, "d", "2.5"),
    ("hi", str, "NSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE", "hi"),
])
def test_value_round_trips_python_scalars(value, typ, typeName, text):
    v = vesk.Value(value)
    assert v.isType(typ) and v.value() == value and type(v.value()) is typ
    assert str(v) == text and v.get(str) == text
    assert v.typeName() == typeName
    assert pickle.loads(pickle.dumps(v)) == v and eval(repr(v), {"vesk": vesk}) == v
    assert hash(v) == hash(vesk.Value(text))


def test_value_compares_text_and_reads_as_the_library_does():
    assert vesk.Value(1) == vesk.Value(True) == vesk.Value(1.0) == vesk.Value("1")
    # Only Values compare equal, so == and hash() agree.
    for scalar in (1, True, 1.0, "1"):
        assert vesk.Value(1) != scalar and not vesk.Value(1) == scalar
        assert scalar != vesk.Value(1)
    assert vesk.Value(1) in {vesk.Value("1")} and 1 not in {vesk.Value(1)}
    assert vesk.Value(2.5).get(int) == 2 and int(vesk.Value("12abc")) == 12
    assert float(vesk.Value(3.14159265)) == pytest.approx(3.14159)
    assert vesk.Value().empty() and vesk.Value().typeName() == "" and vesk.Value().value() == ""
    with pytest.raises(TypeError):
        vesk.Value([1])
    with pytest.raises(ValueError):
        vesk.Value(2 ** 40)
    with pytest.raises(TypeError):
        vesk.Value(1).get(list)


@pytest.mark.parametrize("cls, args", [
    (vesk.Vector3d, (1.5, 2.0, -3.0)), (vesk.Vector3f, (0.5, 1.0, 2.0)),
    (vesk.Vector3i, (1, 2, 3)), (vesk.Color3f, (0.25, 0.5, 1.0)),
])
def test_triples_convert_from_and_to_sequences(cls, args):
    v = cls(*args)
    assert tuple(v) == args and list(cls(list(args))) == list(args) and len(v) == 3
    assert v == cls(args) and v[-1] == args[2]
    assert eval(repr(v), {"vesk": vesk}) == v and pickle.loads(pickle.dumps(v)) == v
    with pytest.raises(TypeError):
        cls((1, 2))
    with pytest.raises(TypeError):
        cls("abc")
    with pytest.raises(IndexError):
        v[3]


def test_sequences_pass_where_a_triple_is_expected():
    box = vesk.BBox3d((0, 0, 0), [1, 2, 3])
    assert box.max == vesk.Vector3d(1, 2, 3) and box != vesk.BBox3d()
    cell = vesk.CellInfo("t", 1.0, True, False, False, (1, 0, 0), (0, 1, 0))
    assert cell.color1 == vesk.Color3f(1, 0, 0)


IDENTITY = [[1, 0, 0, 0], [0, 1, 0, 0], [0, 0, 1, 0], [0, 0, 0, 1]]


def test_matrix_from_nested_lists_and_back():
    t = vesk.Matrix4d([[1, 0, 0, 0], [0, 1, 0, 0], [0, 0, 1, 0], [1, 2, 3, 1]])
    assert t[3, 0] == 1 and t.matrix[3] == (1, 2, 3, 1) and [list(r) for r in t][0] == [1, 0, 0, 0]
    assert t * vesk.Matrix4d(IDENTITY) == t
    assert (t * t)[3, 2] == 6
    assert eval(repr(t), {"vesk": vesk}) == t and pickle.loads(pickle.dumps(t)) == t
    m = vesk.Matrix4d()
    m.matrix = IDENTITY
    m[0, 1] = 5
    assert m.matrix[0] == (1, 5, 0, 0)
    for bad in ([[1, 2]], [[0] * 4] * 3, "abcd", [[0, 0, 0, "x"]] * 4):
        with pytest.raises(TypeError):
            vesk.Matrix4d(bad)
    with pytest.raises(IndexError):
        m[4, 0]


def test_matrix_buffer_is_a_view():
    np = pytest.importorskip("numpy")
    m = vesk.Matrix4d(IDENTITY)
    a = np.asarray(m)
    assert a.shape == (4, 4) and a.dtype == np.float64
    a[3, 1] = 7.0  # no copy: the matrix sees it
    assert m[3, 1] == 7.0
    assert vesk.Matrix4d(np.eye(4) * 2)[2, 2] == 2.0


def test_version_and_diagnostics(capfd):
    assert vesk.VersionInfo.getMajorVersion() == 3
    assert len(vesk.VersionInfo.getGitCommit()) == 40
    vesk.log("fn", "file.py", 12, "hello")
    with pytest.raises(vesk.AssertionException) as info:
        vesk.handleAssert("fn", "file.py", 3, "x > 0", "must be positive")
    assert isinstance(info.value, RuntimeError) and "x > 0" in str(info.value)
    err = capfd.readouterr().err
    assert "hello\n\tFile: file.py\n\tLine: 12\n\tFunction: fn\n" in err
    assert 'Assertion failed: "x > 0"' in err


def test_a_numpy_array_stands_for_a_matrix_argument(refrt):
    np = pytest.importorskip("numpy")
    item = vesk.Hierarchy.createItem(vesk.PathString.path("|world"))
    t = vesk.Transform3d.transform3d(item)
    m = np.eye(4)
    m[3, :3] = (4.0, 5.0, 6.0)
    t.setMatrix(m)
    assert t.matrix() == vesk.Matrix4d(m)
    with pytest.raises(TypeError):
        t.setMatrix("not a matrix")
