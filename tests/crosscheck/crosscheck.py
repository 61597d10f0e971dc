"""Cross-check of the Oracle test server with the vendor's Python driver (thin mode).

Usage: python3 crosscheck.py <oracle-test-server> [DB_VERSION]

Every expected value is written out by hand from the scenario texts. Prints
one line per check and closes with "N passed, N failed"; the exit status is 1
when a check failed.
"""

import array
import datetime
import decimal
import json
import os
import pathlib
import re
import subprocess
import sys
import tempfile

import oracledb

SCENARIOS = pathlib.Path(__file__).resolve().parent / "scenarios"
SERVER = os.path.abspath(sys.argv[1])
DB_VERSION = sys.argv[2] if len(sys.argv) > 2 else ""
RELEASE = tuple(int(p) for p in (DB_VERSION or "19.3").split(".")[:2])
# Thin mode needs a 12.1 server; 11.2 is refused by the driver (DPY-3010).
SUPPORTED = RELEASE >= (12, 1)
MODERN = RELEASE >= (23, 4)


class Server:
    """A test server on a free loopback port, stopped on exit."""

    def __init__(self, scenario):
        args = [SERVER, "--port", "0", "--scenario", str(SCENARIOS / scenario)]
        if DB_VERSION:
            args += ["--db-version", DB_VERSION]
        self.proc = subprocess.Popen(args, stdout=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline()
        match = re.match(r"listening on 127\.0\.0\.1:(\d+)$", line.strip())
        if not match:
            self.proc.kill()
            raise RuntimeError("server did not start: " + line)
        self.port = int(match.group(1))

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.proc.terminate()
        assert self.proc.wait(10) == 0, "server did not stop cleanly"

    def connect(self, user="scott", password="tiger", service="cross"):
        return oracledb.connect(user=user, password=password, dsn=f"127.0.0.1:{self.port}/{service}")


results = {"passed": 0, "failed": 0}


def check(name, function):
    try:
        function()
        results["passed"] += 1
        print(f"ok - {name}")
    except Exception as e:  # a failed check of any kind is reported, the others go on
        results["failed"] += 1
        print(f"not ok - {name}: {type(e).__name__}: {e}")


def expect_error(pattern, function):
    try:
        function()
    except oracledb.Error as e:
        assert re.search(pattern, str(e)), f"unexpected error: {e}"
        return
    raise AssertionError(f"no error matching {pattern}")


def basic_rows():
    with Server("basic.json") as s, s.connect() as c:
        assert c.version == (DB_VERSION or "19.3.0.0.0"), c.version
        cursor = c.cursor()
        cursor.execute("SELECT ID, NAME, HIRED FROM EMP")
        assert [d[0] for d in cursor.description] == ["ID", "NAME", "HIRED"]
        assert cursor.fetchall() == [
            (1, "Alice", datetime.datetime(2024, 3, 15, 5, 7, 9)),
            (2, "Bob", None),
            (-123.45, "Ünïcode ✓", datetime.datetime(1999, 12, 31, 23, 59, 59)),
        ]


def login_and_listener():
    with Server("basic.json") as s:
        expect_error(r"ORA-01017", lambda: s.connect(password="wrong"))
        expect_error(r"ORA-28000", lambda: s.connect(user="locked", password="x"))
        with s.connect(user="old", password="Old11g"):
            pass
        expect_error(r"DPY-6001", lambda: s.connect(service="gone"))


LONG_CLOB = "Ωmega-" * 60


def lobs():
    with Server("types.json") as s, s.connect() as c:
        rows = c.cursor().execute("SELECT C, NC, B FROM LOBS").fetchall()
        values = [tuple(v.read() if v is not None else None for v in row) for row in rows]
        assert values == [
            ("clob ✓ content", "nclob ✓", bytes.fromhex("cafebabe")),
            (LONG_CLOB, "ü" * 300, bytes(1000)),
            (None, None, None),
        ], values
    with Server("types.json") as s, s.connect() as c:
        inline = c.cursor().execute("SELECT C, NC, B FROM LOBS", fetch_lobs=False).fetchall()
        assert inline[0] == ("clob ✓ content", "nclob ✓", bytes.fromhex("cafebabe")), inline[0]
    # 84 000 bytes of UTF-8, in chunks that split characters.
    big = "Ωmega-" * 12000
    with Server("types.json") as s, s.connect() as c:
        inline = c.cursor().execute("SELECT C FROM BIG_LOBS", fetch_lobs=False).fetchall()
        assert inline == [(big,)], len(inline[0][0])
    with Server("types.json") as s, s.connect() as c:
        located = c.cursor().execute("SELECT C FROM BIG_LOBS").fetchall()
        assert located[0][0].read() == big


def errors_and_dml():
    with Server("types.json") as s, s.connect() as c:
        cursor = c.cursor()
        expect_error(r"^ORA-00942", lambda: cursor.execute("SELECT ID, NAME FROM ERRS"))
        expect_error(r"^ORA-00900", lambda: cursor.execute("SELECT NOTHING FROM NOWHERE"))
        cursor.execute("UPDATE EMP SET SAL = SAL + 1")
        assert cursor.rowcount == 3
        count = 0
        for _ in cursor.execute("SELECT ID FROM GEN"):
            count += 1
        assert count == 1000


def zone_and_early_close():
    with Server("fidelity.json") as s, s.connect() as c:
        cursor = c.cursor()
        assert cursor.execute("SELECT DBTIMEZONE FROM DUAL").fetchall() == [("+05:00",)]
        # The driver returns TIMESTAMP WITH LOCAL TIME ZONE as the naive value sent.
        assert cursor.execute("SELECT LTZ FROM ZONES").fetchall() == [
            (datetime.datetime(2024, 3, 15, 10, 0),), (datetime.datetime(2024, 7, 1, 0, 30),)]
        for _ in range(3):
            early = c.cursor()
            early.arraysize = 10
            early.execute("SELECT N FROM MANY")
            assert early.fetchmany(3) == [(1,), (2,), (3,)]
            early.close()
        assert cursor.execute("SELECT N FROM PIGGY").fetchall() == [(1,), (2,)]
        cursor.execute("UPDATE WARNED SET N = 1")
        assert cursor.rowcount == 2
        # Repeated columns left out of rows (bit vector), in one fetch and across fetches.
        repeats = [("sales", "clerk", 1), ("sales", "clerk", 2), ("sales", "boss", 3), ("ops", "boss", 3),
                   ("ops", "boss", 3), (None, "boss", 5), (None, None, 6)]
        for size in (1, 2, 3, 100):
            batched = c.cursor()
            batched.arraysize = size
            batched.prefetchrows = size
            assert batched.execute("SELECT DEPT, ROLE, N FROM REPEATS").fetchall() == repeats, size
        # A logical UROWID (an index-organized row): the driver reads 13 bytes,
        # the physical layout, from every UROWID value (Node.js and dumpwell
        # read the logical form from the same bytes).
        expect_error(r"^DPY-5006: unexpected end of data: want 13 bytes",
                     lambda: c.cursor().execute("SELECT RID FROM IOT").fetchall())


def region_values_refused():
    # Thin mode has no table of Oracle's region ids: a region-form value is refused.
    with Server("zone_region_values.json") as s, s.connect() as c:
        expect_error(r"^DPY-3022", lambda: c.cursor().execute("SELECT ID, TSTZ FROM REGION_VALUES").fetchall())


def modern():
    with Server("modern.json") as s, s.connect(service="free") as c:
        rows = c.cursor().execute("SELECT ID, FLAG, V64, V32, V8, NOTE FROM MODERN").fetchall()
        assert rows[0][0] == 1 and rows[0][1] is True
        assert list(rows[0][2]) == [1.5, -2, 3.25] and list(rows[0][4]) == [-128, 0, 127]
        assert rows[0][5].read() == "first ✓"
        assert rows[1] == (2, None, None, None, None, None)
        # A column of a data use case domain with annotations, a vector of fixed dimensions.
        tagged = c.cursor()
        assert [list(v) if i else v for i, v in enumerate(tagged.execute("SELECT EMAIL, EMB FROM TAGGED").fetchone())] == [
            "ann@example.com", [0.5, 4]]
        email, emb = tagged.description
        assert (email.domain_schema, email.domain_name, email.annotations) == (
            "HR", "EMAIL_D", {"Display": "E-mail", "Hidden": ""})
        assert emb.vector_dimensions == 2


def redirect_to_another_listener():
    """A listener that sends the client on to another listener, which accepts
    the service: the driver follows the redirect sent as real listeners send it."""
    users = [{"name": "scott", "password": "tiger"}]
    with tempfile.TemporaryDirectory() as tmp:
        target = pathlib.Path(tmp) / "target.json"
        target.write_text(json.dumps({"users": users, "listener": {"services": {"moved": "accept"}}}))
        with Server(target) as b:
            front = pathlib.Path(tmp) / "front.json"
            address = f"(ADDRESS=(PROTOCOL=TCP)(HOST=127.0.0.1)(PORT={b.port}))"
            front.write_text(json.dumps({"users": users, "listener": {"services": {
                "moved": {"action": "redirect", "address": address}}}}))
            with Server(front) as a, a.connect(service="moved") as c:
                cursor = c.cursor()
                cursor.execute("SELECT DBTIMEZONE FROM DUAL")
                assert cursor.fetchone() is not None


def bind_variables():
    """SELECT :binds FROM DUAL echoes each bound value in a column of its type."""
    with Server("basic.json") as s, s.connect() as c:
        cursor = c.cursor()
        echo = "SELECT :1, :2, :3, :4, :5, :6, :7, :8 FROM DUAL"
        values = ["héllo", 42, decimal.Decimal("-123.45"), datetime.datetime(2024, 3, 15, 5, 7, 9),
                  datetime.datetime(2024, 3, 15, 5, 7, 9, 123000), b"\xca\xfe", 1.5,
                  datetime.timedelta(days=1, hours=2, seconds=3)]
        cursor.setinputsizes(None, None, None, None, oracledb.DB_TYPE_TIMESTAMP)
        cursor.execute(echo, values)
        assert [d[1].name for d in cursor.description] == [
            "DB_TYPE_VARCHAR", "DB_TYPE_NUMBER", "DB_TYPE_NUMBER", "DB_TYPE_DATE", "DB_TYPE_TIMESTAMP",
            "DB_TYPE_RAW", "DB_TYPE_NUMBER", "DB_TYPE_INTERVAL_DS"], cursor.description
        assert cursor.fetchall() == [("héllo", 42, -123.45, datetime.datetime(2024, 3, 15, 5, 7, 9),
                                      datetime.datetime(2024, 3, 15, 5, 7, 9, 123000), b"\xca\xfe", 1.5,
                                      datetime.timedelta(days=1, hours=2, seconds=3))]
        # Again on the same cursor (a re-execution), with nulls.
        cursor.execute(echo, [None, 0, None, None, None, None, None, None])
        assert cursor.fetchall() == [(None, 0, None, None, None, None, None, None)]
        # Named binds, a long string (over 32 KiB) and LOBs bound as temporary LOBs.
        big = "Ωmega-" * 7000
        cursor = c.cursor()
        cursor.setinputsizes(f=oracledb.DB_TYPE_BINARY_FLOAT)
        cursor.execute("SELECT :txt, :c, :b, :nc, :f FROM DUAL",
                       txt=big, c=c.createlob(oracledb.DB_TYPE_CLOB, "clob ✓ " * 6000),
                       b=c.createlob(oracledb.DB_TYPE_BLOB, bytes(range(256)) * 200),
                       nc=c.createlob(oracledb.DB_TYPE_NCLOB, "nclob ü"), f=2.5)
        row = cursor.fetchone()
        assert [d[0] for d in cursor.description] == [":TXT", ":C", ":B", ":NC", ":F"], cursor.description
        assert row[0] == big
        assert [row[1].read(), row[2].read(), row[3].read(), row[4]] == [
            "clob ✓ " * 6000, bytes(range(256)) * 200, "nclob ü", 2.5]
        if MODERN:
            cursor = c.cursor()
            cursor.setinputsizes(None, oracledb.DB_TYPE_BOOLEAN)
            cursor.execute("SELECT :1, :2, :3, :4 FROM DUAL",
                           [True, None, array.array("f", [1.5, -2.0]), array.array("b", [1, -128])])
            assert cursor.fetchall() == [(True, None, array.array("f", [1.5, -2.0]), array.array("b", [1, -128]))]
            cursor = c.cursor()
            cursor.setinputsizes(oracledb.DB_TYPE_JSON, oracledb.DB_TYPE_BOOLEAN)
            cursor.execute("SELECT :1, :2 FROM DUAL", [{"a": [1, "x", None], "b": {"c": True}}, None])
            assert cursor.fetchall() == [({"a": [1, "x", None], "b": {"c": True}}, None)]


def plsql_and_dml_binds():
    """binds.json: out binds of a PL/SQL block, array DML row counts and batch errors, implicit results."""
    with Server("binds.json") as s, s.connect() as c:
        cursor = c.cursor()
        total, greeting, d, inout = cursor.var(int), cursor.var(str), cursor.var(oracledb.DB_TYPE_DATE), cursor.var(str)
        inout.setvalue(0, "again")
        cursor.execute("BEGIN :total := :a + :b; :greeting := 'hello ' || :name; :d := SYSDATE; :c := :c || '!'; END;",
                       total=total, a=40, b=2, greeting=greeting, name="scott", d=d, c=inout)
        assert [total.getvalue(), greeting.getvalue(), d.getvalue(), inout.getvalue()] == [
            42, "hello ✓ scott", datetime.datetime(2024, 3, 15, 5, 7, 9), "again!"]
        note = cursor.var(str)
        for i in (1, 2):  # out values after the flush request; the second a re-execution
            cursor.execute("BEGIN GET_NOTE(:id, :note); END;", id=i, note=note)
            assert note.getvalue() == "flushed ✓"
        rows = [dict(sal=n, id=n) for n in range(1, 5)]
        cursor.executemany("UPDATE EMP SET SAL = :sal WHERE ID = :id", rows, batcherrors=True, arraydmlrowcounts=True)
        assert cursor.getarraydmlrowcounts() == [1, 0, 2, 0]
        assert [(e.offset, e.full_code) for e in cursor.getbatcherrors()] == [(3, "ORA-00001")]
        expect_error(r"ORA-00001", lambda: cursor.executemany("UPDATE EMP SET SAL = :sal WHERE ID = :id", rows))
        ids, names = cursor.var(int), cursor.var(str)
        for f in (2, 3):  # DML RETURNING, executed and re-executed
            cursor.execute("UPDATE EMP SET SAL = SAL * :f WHERE DEPT = :d RETURNING ID, NAME INTO :ids, :names",
                           f=f, d=10, ids=ids, names=names)
            assert [ids.getvalue(), names.getvalue(), cursor.rowcount] == [[1, 2], ["Alice", None], 2]
        total, rc = cursor.var(int), c.cursor()
        numbers = cursor.arrayvar(int, [1, 2, 3])
        cursor.execute("BEGIN SUM_ALL(:numbers, :total); OPEN :rc FOR SELECT N FROM NUMS; END;",
                       numbers=numbers, total=total, rc=rc)
        assert [total.getvalue(), rc.fetchall()] == [6, [(7,), (8,), (9,)]]
        cursor.execute("BEGIN RETURN_RESULTS; END;")
        assert [r.fetchall() for r in cursor.getimplicitresults()] == [[(1, "Alice"), (2, "Bob")], [(7,), (8,), (9,)]]


def encrypted_listener():
    with Server("encrypted.json") as s:
        expect_error(r"DPY-3001", lambda: s.connect(service="svc"))


def network_long_query():
    """A query of about 100 KB goes out in many packets of the session data
    unit and gets its rows, from a server with network compression switched
    on (the driver's thin mode has no network compression, so it does not ask
    and gets plain replies)."""
    sql = "SELECT N"
    i = 0
    while len(sql) < 100000:
        sql += f", N AS A{i}" + "X" * 60
        i += 1
    sql += " FROM T"
    scenario = json.loads((SCENARIOS / "network.json").read_text())
    scenario["statements"][sql] = {"columns": [{"name": "N", "type": "NUMBER"}], "rows": [["7"], ["8"]]}
    with tempfile.TemporaryDirectory() as tmp:
        path = pathlib.Path(tmp) / "network.json"
        path.write_text(json.dumps(scenario))
        with Server(path) as s, s.connect(service="svc") as c:
            cursor = c.cursor()
            cursor.execute(sql)
            assert [r[0] for r in cursor.fetchall()] == [7, 8]
            cursor.arraysize = 500
            cursor.execute("SELECT T FROM WIDE")
            rows = cursor.fetchall()
            assert (len(rows), rows[0][0], rows[-1][0]) == (2000, "wide-1", "wide-2000")


SESSION_IDENTITY = ("SELECT USER, SYS_CONTEXT('USERENV', 'PROXY_USER'), "
                    "SYS_CONTEXT('USERENV', 'CURRENT_EDITION_NAME'), SESSIONTIMEZONE FROM DUAL")


def login_options():
    """Login options a real server answers (login_options.json): a proxy
    login, administrative privileges, an edition, a DRCP connection class and
    purity on a dedicated server, the session zone from ORA_SDTZ, an expired
    password changed at login and a change on an open session. The server's
    session identity query shows what each login made of the session."""
    with Server("login_options.json") as s:
        def identity(user="scott", password="tiger", **options):
            with oracledb.connect(user=user, password=password, dsn=f"127.0.0.1:{s.port}/svc", **options) as c:
                cursor = c.cursor()
                cursor.execute(SESSION_IDENTITY)
                return cursor.fetchone()

        assert identity(user="scott[hr]")[:3] == ("HR", "SCOTT", "ORA$BASE")
        expect_error(r"ORA-28150", lambda: identity(user="scott[nobody]"))
        assert identity(mode=oracledb.AUTH_MODE_SYSDBA)[0] == "SYS"
        expect_error(r"ORA-01031", lambda: identity(mode=oracledb.AUTH_MODE_SYSOPER))
        assert identity(edition="e2")[2] == "E2"
        expect_error(r"ORA-38802", lambda: identity(edition="NO_SUCH"))
        assert identity(cclass="DW_CLASS", purity=oracledb.PURITY_SELF,
                        appcontext=[("CLIENTCONTEXT", "K", "V")])[0] == "SCOTT"
        saved = os.environ.get("ORA_SDTZ")
        try:
            os.environ["ORA_SDTZ"] = "Europe/Berlin"
            assert identity()[3] == "Europe/Berlin"
            os.environ["ORA_SDTZ"] = "Mars/Olympus"
            expect_error(r"ORA-01882", identity)
        finally:
            if saved is None:
                os.environ.pop("ORA_SDTZ", None)
            else:
                os.environ["ORA_SDTZ"] = saved
        expect_error(r"ORA-28001", lambda: identity(user="expiring", password="old"))
        assert identity(user="expiring", password="old", newpassword="new1")[0] == "EXPIRING"
        assert identity(user="expiring", password="new1")[0] == "EXPIRING"
        with oracledb.connect(user="hr", password="hr", dsn=f"127.0.0.1:{s.port}/svc") as c:
            expect_error(r"ORA-28008", lambda: c.changepassword("wrong", "x"))
            c.changepassword("hr", "hr2")
        assert identity(user="hr", password="hr2")[0] == "HR"


def old_release_refused():
    with Server("basic.json") as s:
        expect_error(r"DPY-3010", lambda: s.connect())


def pipelining():
    """A pipeline through the asyncio API: sent without waiting to a server
    that offers "end of request" (23.4 on), one call after another to older
    releases, with the same results; abort mode raises the first error and
    leaves the connection usable."""
    import asyncio

    async def run(port):
        c = await oracledb.connect_async(user="scott", password="tiger", dsn=f"127.0.0.1:{port}/cross")
        try:
            p = oracledb.create_pipeline()
            p.add_fetchall("SELECT ID FROM GEN", arraysize=250)
            p.add_fetchmany("SELECT ID FROM GEN", num_rows=3)
            p.add_execute("UPDATE EMP SET SAL = SAL + 1")
            p.add_execute("SELECT ID, NAME FROM ERRS")
            p.add_fetchone("SELECT ID FROM GEN")
            p.add_commit()
            r = await c.run_pipeline(p, continue_on_error=True)
            assert len(r[0].rows) == 1000, len(r[0].rows)
            assert r[0].rows[999] == (1000, "row-1000", datetime.datetime(2024, 2, 11, 15, 0)), r[0].rows[999]
            assert [row[0] for row in r[1].rows] == [1, 2, 3], r[1].rows
            assert r[3].error is not None and r[3].error.full_code == "ORA-00942", r[3].error
            assert r[4].rows == [(1, "row-1", datetime.datetime(2024, 1, 1, 0, 0))], r[4].rows
            assert all(x.error is None for i, x in enumerate(r) if i != 3)
            abort = oracledb.create_pipeline()
            abort.add_fetchmany("SELECT ID FROM GEN", num_rows=2)
            abort.add_execute("SELECT ID, NAME FROM ERRS")
            abort.add_execute("UPDATE EMP SET SAL = SAL + 1")
            try:
                await c.run_pipeline(abort)
                raise AssertionError("abort mode raised no error")
            except oracledb.DatabaseError as e:
                assert e.args[0].full_code == "ORA-00942", e
            with c.cursor() as cursor:
                await cursor.execute("SELECT ID FROM GEN")
                assert [row[0] for row in await cursor.fetchmany(2)] == [1, 2]
        finally:
            await c.close()

    with Server("types.json") as s:
        asyncio.run(run(s.port))
    if RELEASE < (23, 4) or not DB_VERSION:
        return

    # A reply whose token names another call (the hostile reply
    # "pipelineToken"): that operation fails with the driver's error, the
    # others go on (continue mode).
    async def skewed(port):
        c = await oracledb.connect_async(user="scott", password="tiger", dsn=f"127.0.0.1:{port}/cross")
        try:
            p = oracledb.create_pipeline()
            for sql in ("SELECT N FROM T", "SELECT N FROM SKEWED", "SELECT N FROM T"):
                p.add_fetchall(sql)
            r = await c.run_pipeline(p, continue_on_error=True)
            assert r[0].rows == [(1,)] and r[2].rows == [(1,)], (r[0].rows, r[2].rows)
            assert re.search(r"^DPY-2052: .*token number 3 does not match expected token number 2", str(r[1].error)), r[1].error
        finally:
            await c.close()

    with tempfile.TemporaryDirectory(prefix="dw-crosscheck-token-") as folder:
        scenario = pathlib.Path(folder) / "skewed.json"
        number = {"columns": [{"name": "N", "type": "NUMBER"}]}
        scenario.write_text(json.dumps({
            "users": [{"name": "scott", "password": "tiger"}],
            "statements": {"SELECT N FROM T": {**number, "rows": [["1"]]},
                           "SELECT N FROM SKEWED": {**number, "rows": [["2"]], "faults": {"hostile": "pipelineToken"}}},
        }))
        with Server(os.path.relpath(scenario, SCENARIOS)) as s:
            asyncio.run(skewed(s.port))


# Hostile replies (the scenario fault "hostile"), each from a server of its
# own: the driver fails with an error, never hangs. Driver behaviour asserted
# as such: it does not check the accept's data units (it connects and
# queries), and it meets the faults at the execute as a closed connection.
HOSTILE_REPLIES = {
    "acceptSdu": None,
    "acceptTdu": None,
    "protocolReply": r"^DPY-5000: .*unknown protocol message type 238",
    "dataTypesReply": r"^DPY-5000: .*unknown protocol message type 238",
    "markerType": r"^DPY-4011:",
    "controlLength": r"^DPY-4011:",
    "controlErrorLength": r"^DPY-4011:",
    "notificationLength": r"^DPY-4011:",
    "controlCommand": r"^DPY-4011:",
    "packetType": r"^DPY-4011:",
    "piggybackKind": r"^DPY-4011:",
}


def hostile_replies():
    with tempfile.TemporaryDirectory(prefix="dw-crosscheck-hostile-") as folder:
        for hostile, expected in HOSTILE_REPLIES.items():
            scenario = pathlib.Path(folder) / f"{hostile}.json"
            scenario.write_text(json.dumps({
                "users": [{"name": "scott", "password": "tiger"}],
                "statements": {"SELECT N FROM T": {"columns": [{"name": "N", "type": "NUMBER"}], "rows": [["1"]]}},
                "faults": {"hostile": hostile},
            }))

            def query():
                with Server(os.path.relpath(scenario, SCENARIOS)) as s, s.connect() as c:
                    c.call_timeout = 10000
                    return c.cursor().execute("SELECT N FROM T").fetchall()

            if expected is None:
                assert query() == [(1,)], hostile
            else:
                expect_error(expected, query)


if SUPPORTED:
    check("logs in and fetches NUMBER, VARCHAR2 and DATE rows", basic_rows)
    check("login failures, the 11g verifier and a refused service", login_and_listener)
    check("reads CLOB, NCLOB and BLOB contents", lobs)
    check("statement errors, DML row counts, fetches over several round trips", errors_and_dml)
    check("DBTIMEZONE, LTZ values, cursors closed early, server piggybacks, warnings, repeated columns, logical UROWIDs",
          zone_and_early_close)
    check("TIMESTAMP WITH TIME ZONE values in region form are refused", region_values_refused)
    check("a listener that requires native network encryption", encrypted_listener)
    check("a redirect to another listener", redirect_to_another_listener)
    check("network: a query over many packets, against a server with network compression", network_long_query)
    check("login options: proxy, privileges, edition, DRCP class, session zone, password changes", login_options)
    check("a pipeline of queries, fetches, DML, a failing statement and a commit", pipelining)
    check("hostile replies are refused with an error", hostile_replies)
    check("bind variables of every type, named and re-executed, long values and LOBs", bind_variables)
    check("out binds of PL/SQL, array DML row counts and batch errors, implicit results", plsql_and_dml_binds)
    if MODERN:
        check("a 23ai server: vectors, BOOLEAN, LOBs", modern)
else:
    check("a release below the driver minimum is refused by the driver", old_release_refused)

print(f"python-oracledb {oracledb.__version__}, release {DB_VERSION or 'of the scenarios'}: "
      f"{results['passed']} passed, {results['failed']} failed")
sys.exit(1 if results["failed"] else 0)
