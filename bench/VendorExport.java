// A peer of a dumpwell export: the vendor's JDBC thin driver fetches a query's
// rows with a fetch size (the rows per round trip, also the first fetch's
// prefetch) and writes every column's getString() to a CSV file through a
// BufferedWriter: what a command-line unload built on JDBC does. A field is
// quoted when it holds a comma, a double quote, CR or LF, its quotes doubled;
// a null is an empty field; lines end in LF.
//
// Usage: java -cp ojdbc17.jar:<classes> VendorExport PORT SQL OUT.csv [fetchSize] [runs]
// Runs the export `runs` times (default 1) in this JVM, each with a new
// connection into the same file, and prints one line of JSON per run in the
// form of bench/vendor_export.js plus the run's number:
// {"run":I,"rows":N,"seconds":S,"maxRssKb":K,"cpuSeconds":C}, where the time
// runs from before the connection to the flushed, closed file, C is the CPU
// time of the whole process (every thread: JIT, GC) during that run, and K
// the process's peak resident set size so far (VmHWM). The JVM's start is in
// no run's figures: a caller that wants it times the java command itself.
import java.io.BufferedWriter;
import java.io.FileOutputStream;
import java.io.IOException;
import java.io.OutputStreamWriter;
import java.io.Writer;
import java.lang.management.ManagementFactory;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.sql.Connection;
import java.sql.DriverManager;
import java.sql.ResultSet;
import java.sql.ResultSetMetaData;
import java.sql.SQLException;
import java.sql.Statement;
import java.util.Locale;
import java.util.Properties;

public final class VendorExport {
    private VendorExport() {}

    private static void writeField(Writer out, String value) throws IOException {
        if (value == null) return;
        int n = value.length();
        boolean quote = false;
        for (int i = 0; i < n; i++) {
            char c = value.charAt(i);
            if (c == ',' || c == '"' || c == '\r' || c == '\n') {
                quote = true;
                break;
            }
        }
        if (!quote) {
            out.write(value);
            return;
        }
        out.write('"');
        int from = 0;
        for (int i = 0; i < n; i++) {
            if (value.charAt(i) == '"') {
                out.write(value, from, i + 1 - from);
                out.write('"');
                from = i + 1;
            }
        }
        out.write(value, from, n - from);
        out.write('"');
    }

    private static long export(String url, Properties props, String sql, String outFile, int fetch)
            throws SQLException, IOException {
        long rows = 0;
        try (Connection conn = DriverManager.getConnection(url, props);
             Writer out = new BufferedWriter(
                     new OutputStreamWriter(new FileOutputStream(outFile), StandardCharsets.UTF_8), 1 << 16);
             Statement stmt = conn.createStatement()) {
            stmt.setFetchSize(fetch);
            try (ResultSet rs = stmt.executeQuery(sql)) {
                ResultSetMetaData meta = rs.getMetaData();
                int columns = meta.getColumnCount();
                for (int c = 1; c <= columns; c++) {
                    if (c > 1) out.write(',');
                    writeField(out, meta.getColumnName(c));
                }
                out.write('\n');
                while (rs.next()) {
                    for (int c = 1; c <= columns; c++) {
                        if (c > 1) out.write(',');
                        writeField(out, rs.getString(c));
                    }
                    out.write('\n');
                    rows++;
                }
            }
        }
        return rows;
    }

    private static long peakRssKb() {
        try {
            for (String line : Files.readAllLines(Paths.get("/proc/self/status"))) {
                if (line.startsWith("VmHWM:")) return Long.parseLong(line.replaceAll("[^0-9]", ""));
            }
        } catch (IOException | NumberFormatException e) {
            // No /proc: the peak is reported as 0.
        }
        return 0;
    }

    public static void main(String[] args) throws Exception {
        String port = args[0], sql = args[1], outFile = args[2];
        int fetch = args.length > 3 ? Integer.parseInt(args[3]) : 1000;
        int runs = args.length > 4 ? Integer.parseInt(args[4]) : 1;
        Properties props = new Properties();
        props.setProperty("user", "bench");
        props.setProperty("password", "bench");
        props.setProperty("defaultRowPrefetch", Integer.toString(fetch));
        String url = "jdbc:oracle:thin:@//127.0.0.1:" + port + "/bench";
        com.sun.management.OperatingSystemMXBean os =
                (com.sun.management.OperatingSystemMXBean) ManagementFactory.getOperatingSystemMXBean();
        for (int run = 1; run <= runs; run++) {
            long cpu0 = os.getProcessCpuTime();
            long t0 = System.nanoTime();
            long rows = export(url, props, sql, outFile, fetch);
            double seconds = (System.nanoTime() - t0) / 1e9;
            double cpuSeconds = (os.getProcessCpuTime() - cpu0) / 1e9;
            System.out.println(String.format(Locale.ROOT,
                    "{\"run\":%d,\"rows\":%d,\"seconds\":%.6f,\"maxRssKb\":%d,\"cpuSeconds\":%.6f}",
                    run, rows, seconds, peakRssKb(), cpuSeconds));
        }
    }
}
