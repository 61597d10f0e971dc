// Cross-check of the Oracle test server with the vendor's JDBC thin driver,
// run as a black box. Usage: java -cp ojdbc.jar:. CrossCheck <server> [DB_VERSION]
// Prints one line per check and closes with "N passed, N failed".
import java.io.BufferedReader;
import java.io.InputStreamReader;
import java.nio.charset.StandardCharsets;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.sql.Connection;
import java.sql.DriverManager;
import java.sql.ResultSet;
import java.sql.ResultSetMetaData;
import java.sql.Statement;
import java.sql.SQLException;
import java.util.ArrayList;
import java.util.List;
import java.util.Properties;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

public class CrossCheck {
    static String server;
    static String dbVersion;
    static Path scenarios;
    static int passed = 0;
    static int failed = 0;

    // ALL_TYPES as the 11.2 driver's getString gives it: no leading zero in
    // -.01, DATE with ".0", and a negative offset's minutes printed as
    // "0-30" (its own formatting of -03:30).
    static boolean driver11 = false;
    static final List<String> TYPES_ROWS_DRIVER11 = List.of(
            "123.45|-.01|1.5|-2.25|héllo wörld|ünï 中文|ab   |x  |2024-03-15 05:07:09.0|"
                    + "2024-03-15 05:07:09.123456789|2024-03-15 05:07:09.5 -3:0-30|1-6|1 2:3:4.5|DEADBEEF|"
                    + "AAAR3sAAEAAAACXAAA",
            "100000000000000000000|0|-0.5|1.0E300|null|null|abcde|xyz|1999-12-31 23:59:59.0|"
                    + "2000-01-01 00:00:00.0|2024-03-15 05:07:09.0 +8:00|-2-3|-3 4:5:6.000001|00|"
                    + "AAAAAAAAAAAAAAAAAB",
            "null|null|null|null|null|null|null|null|null|null|null|null|null|null|null");

    interface Check {
        void run() throws Exception;
    }

    // A test server on a free loopback port; stopped (and its exit checked) on close.
    static final class Server implements AutoCloseable {
        final Process process;
        final int port;

        Server(String scenario) throws Exception {
            List<String> args = new ArrayList<>(List.of(server, "--port", "0", "--scenario",
                    scenarios.resolve(scenario).toString()));
            if (!dbVersion.isEmpty()) {
                args.add("--db-version");
                args.add(dbVersion);
            }
            process = new ProcessBuilder(args).redirectError(ProcessBuilder.Redirect.INHERIT).start();
            BufferedReader out = new BufferedReader(new InputStreamReader(process.getInputStream(), StandardCharsets.UTF_8));
            String line = out.readLine();
            Matcher m = Pattern.compile("listening on 127\\.0\\.0\\.1:(\\d+)").matcher(line == null ? "" : line);
            if (!m.matches()) {
                process.destroyForcibly();
                throw new IllegalStateException("server did not start: " + line);
            }
            port = Integer.parseInt(m.group(1));
        }

        Connection connect(String user, String password, String service) throws SQLException {
            Properties p = new Properties();
            p.setProperty("user", user);
            p.setProperty("password", password);
            p.setProperty("oracle.jdbc.ReadTimeout", "10000");
            return DriverManager.getConnection("jdbc:oracle:thin:@//127.0.0.1:" + port + "/" + service, p);
        }

        Connection connect() throws SQLException {
            return connect("scott", "tiger", "cross");
        }

        @Override
        public void close() throws Exception {
            process.destroy();
            int code = process.waitFor();
            if (code != 0) throw new IllegalStateException("server exited with " + code);
        }
    }

    static void check(String name, Check c) {
        try {
            c.run();
            passed++;
            System.out.println("ok - " + name);
        } catch (Throwable e) {
            failed++;
            System.out.println("not ok - " + name + ": " + e);
        }
    }

    static void expectError(String code, Check c) {
        try {
            c.run();
        } catch (SQLException e) {
            if (e.getMessage() != null && e.getMessage().startsWith(code)) return;
            throw new AssertionError("expected " + code + ", got: " + e.getMessage());
        } catch (Exception e) {
            throw new AssertionError("expected " + code + ", got: " + e);
        }
        throw new AssertionError("expected " + code + ", got no error");
    }

    static void expect(boolean condition, String what) {
        if (!condition) throw new AssertionError(what);
    }

    public static void main(String[] args) throws Exception {
        server = Paths.get(args[0]).toAbsolutePath().toString();
        dbVersion = args.length > 1 ? args[1] : "";
        scenarios = Paths.get(System.getProperty("scenarios", "scenarios")).toAbsolutePath();

        // A release whose login form this driver cannot use: assert the
        // refusal it meets there (it sends no password, so the server
        // answers a correct one with ORA-01017), and nothing else.
        if (Boolean.getBoolean("expectRefusal")) {
            check("the driver sends no password for this release's login form: ORA-01017", () -> {
                try (Server s = new Server("basic.json")) {
                    expectError("ORA-01017", () -> s.connect().close());
                }
            });
            System.out.println("JDBC thin refused, release " + dbVersion + ": " + passed + " passed, " + failed + " failed");
            System.exit(failed == 0 ? 0 : 1);
        }
        // The 11.2 driver (ojdbc6 11.2.0.4) formats some values its own way.
        driver11 = DriverManager.getDriver("jdbc:oracle:thin:").getMajorVersion() == 11;

        // What this driver does against the server so far: the login (PBKDF2
        // verifier, or the 11g one of the 11.2 profile), the server's login
        // errors, queries of NUMBER, VARCHAR2 and DATE columns, statement
        // errors and DML.
        check("logs in and reads the server's version", () -> {
            try (Server s = new Server("basic.json"); Connection c = s.connect()) {
                String expected = "Oracle Database " + (dbVersion.isEmpty() ? "19.3.0.0.0" : dbVersion) + " - Production";
                expect(c.getMetaData().getDatabaseProductVersion().equals(expected),
                       "version: " + c.getMetaData().getDatabaseProductVersion());
            }
        });
        check("fetches NUMBER, VARCHAR2 and DATE rows", () -> {
            try (Server s = new Server("basic.json"); Connection c = s.connect();
                 Statement st = c.createStatement(); ResultSet rs = st.executeQuery("SELECT ID, NAME, HIRED FROM EMP")) {
                ResultSetMetaData md = rs.getMetaData();
                expect(md.getColumnCount() == 3 && md.getColumnName(1).equals("ID") && md.getColumnName(2).equals("NAME")
                        && md.getColumnName(3).equals("HIRED"), "column names");
                List<String> rows = new ArrayList<>();
                while (rs.next()) {
                    rows.add(rs.getBigDecimal(1) + "|" + rs.getString(2) + "|" + rs.getTimestamp(3));
                }
                expect(rows.equals(List.of("1|Alice|2024-03-15 05:07:09.0", "2|Bob|null",
                        "-123.45|Ünïcode ✓|1999-12-31 23:59:59.0")), "rows: " + rows);
            }
        });
        check("fetches numbers, texts, national texts, dates, timestamps, intervals, RAW and ROWID", () -> {
            try (Server s = new Server("types.json"); Connection c = s.connect(); Statement st = c.createStatement();
                 ResultSet rs = st.executeQuery(
                         "SELECT N1, N2, BF, BD, VC, NVC, CH, NCH, D, TS, TSTZ, IYM, IDS, R, RID FROM ALL_TYPES")) {
                List<String> rows = new ArrayList<>();
                while (rs.next()) {
                    StringBuilder row = new StringBuilder();
                    for (int i = 1; i <= 15; i++) row.append(i > 1 ? "|" : "").append(rs.getString(i));
                    rows.add(row.toString());
                }
                expect(rows.equals(driver11 ? TYPES_ROWS_DRIVER11 : List.of(
                        "123.45|-0.01|1.5|-2.25|héllo wörld|ünï 中文|ab   |x  |2024-03-15 05:07:09|"
                                + "2024-03-15 05:07:09.123456789|2024-03-15 05:07:09.5 -3:30|1-6|1 2:3:4.5|DEADBEEF|"
                                + "AAAR3sAAEAAAACXAAA",
                        "100000000000000000000|0|-0.5|1.0E300|null|null|abcde|xyz|1999-12-31 23:59:59|"
                                + "2000-01-01 00:00:00.0|2024-03-15 05:07:09.0 +8:00|-2-3|-3 4:5:6.000001|00|"
                                + "AAAAAAAAAAAAAAAAAB",
                        "null|null|null|null|null|null|null|null|null|null|null|null|null|null|null")), "rows: " + rows);
            }
        });
        check("a wrong password and a locked account get the server's errors", () -> {
            try (Server s = new Server("basic.json")) {
                expectError("ORA-01017", () -> s.connect("scott", "wrong", "cross").close());
                expectError("ORA-28000", () -> s.connect("locked", "x", "cross").close());
            }
        });
        check("statement errors, DML row counts, fetches over several round trips", () -> {
            try (Server s = new Server("types.json"); Connection c = s.connect(); Statement st = c.createStatement()) {
                expectError("ORA-00942", () -> st.executeQuery("SELECT ID, NAME FROM ERRS").close());
                expectError("ORA-00900", () -> st.executeQuery("SELECT NOTHING FROM NOWHERE").close());
                expect(st.executeUpdate("UPDATE EMP SET SAL = SAL + 1") == 3, "row count");
                st.setFetchSize(100);
                try (ResultSet rs = st.executeQuery("SELECT ID FROM GEN")) {
                    int count = 0;
                    while (rs.next()) count++;
                    expect(count == 1000, "rows: " + count);
                }
            }
        });
        System.out.println("JDBC thin, release " + (dbVersion.isEmpty() ? "of the scenarios" : dbVersion) + ": "
                + passed + " passed, " + failed + " failed");
        System.exit(failed == 0 ? 0 : 1);
    }
}
