// The comparison endpoint: a plain Go net/http + go-sql-driver/mysql server doing the work of
// Data_Hora and of a one-row Carrega_Query as ours answers them (Basic credentials on every request,
// the rows as ASCII JSON in Base64 inside the same envelope), with the same pool size (32, as many
// as our handler slots), session settings (utf8mb4, sql_mode without ONLY_FULL_GROUP_BY, state
// tracking on, no compression, the same time-outs) and statement (sent as text, not prepared).
// Built in GOPATH mode against Debian's packages by run-rest-vs-express.sh; prints its port.
package main

import (
	"crypto/subtle"
	"database/sql"
	"encoding/base64"
	"fmt"
	"net"
	"net/http"
	"os"
	"strconv"
	"strings"
	"time"
	"unicode/utf8"

	"github.com/go-sql-driver/mysql"
)

var auth = []byte("Basic " + base64.StdEncoding.EncodeToString([]byte("rest:segredo")))

func authorized(w http.ResponseWriter, r *http.Request) bool {
	if subtle.ConstantTimeCompare([]byte(r.Header.Get("Authorization")), auth) == 1 {
		return true
	}
	w.Header().Set("WWW-Authenticate", `Basic realm="Protected Space..."`)
	w.WriteHeader(http.StatusUnauthorized)
	return false
}

// A JSON string with every character below 32 or above 127 as \uXXXX, as our answers carry rows.
func appendASCII(out []byte, s string) []byte {
	const hex = "0123456789ABCDEF"
	u := func(out []byte, r rune) []byte {
		return append(out, '\\', 'u', hex[r>>12&15], hex[r>>8&15], hex[r>>4&15], hex[r&15])
	}
	out = append(out, '"')
	for _, r := range s {
		switch {
		case r == '"' || r == '\\' || r == '/':
			out = append(out, '\\', byte(r))
		case r < 0x20 || (r >= 0x80 && r < 0x10000) || r == utf8.RuneError:
			out = u(out, r)
		case r >= 0x10000:
			r -= 0x10000
			out = u(u(out, 0xD800+(r>>10)), 0xDC00+(r&0x3FF))
		default:
			out = append(out, byte(r))
		}
	}
	return append(out, '"')
}

func main() {
	port, _ := strconv.Atoi(os.Getenv("TEST_DB_PORT"))
	cfg := mysql.NewConfig()
	cfg.User = os.Getenv("TEST_DB_USER")
	cfg.Passwd = os.Getenv("TEST_DB_PASSWORD")
	cfg.Net = "tcp"
	cfg.Addr = net.JoinHostPort(os.Getenv("TEST_DB_HOST"), strconv.Itoa(port))
	cfg.DBName = os.Getenv("BENCH_DB")
	cfg.Collation = "utf8mb4_general_ci"
	cfg.Timeout = 15 * time.Second
	cfg.ReadTimeout = 600 * time.Second
	cfg.WriteTimeout = 60 * time.Second
	// One statement at log-in, as ours runs.
	cfg.Params = map[string]string{"SESSION sql_mode": "TRIM(BOTH ',' FROM REPLACE(CONCAT(',', @@SESSION.sql_mode, ','), " +
		"',ONLY_FULL_GROUP_BY,', ',')), SESSION session_track_state_change = ON"}
	connector, err := mysql.NewConnector(cfg)
	if err != nil {
		fmt.Fprintln(os.Stderr, err)
		os.Exit(1)
	}
	db := sql.OpenDB(connector)
	db.SetMaxOpenConns(32)
	db.SetMaxIdleConns(32)
	db.SetConnMaxIdleTime(30 * time.Second)

	http.HandleFunc("/Data_Hora", func(w http.ResponseWriter, r *http.Request) {
		if !authorized(w, r) {
			return
		}
		now := time.Now()
		body := `{"Status":200,"Data_Hora":"` + now.Format("2006-01-02T15:04:05.000") + `Z"}`
		w.Header().Set("Content-Type", "application/json; charset=utf-8")
		w.Write([]byte(body))
	})
	http.HandleFunc("/Carrega_Query", func(w http.ResponseWriter, r *http.Request) {
		if !authorized(w, r) {
			return
		}
		status, nregs, msg := 100, 0, "Nenhum registro encontrado"
		var rowsJSON []byte
		rows, err := db.Query(r.URL.Query().Get("Sql_Text"))
		if err != nil {
			msg = err.Error()
		} else {
			columns, _ := rows.Columns()
			values := make([]sql.RawBytes, len(columns))
			pointers := make([]any, len(columns))
			for i := range values {
				pointers[i] = &values[i]
			}
			rowsJSON = append(rowsJSON, '[')
			for rows.Next() {
				if err = rows.Scan(pointers...); err != nil {
					break
				}
				if nregs > 0 {
					rowsJSON = append(rowsJSON, ',')
				}
				nregs++
				rowsJSON = append(rowsJSON, '{')
				for i, c := range columns {
					if i > 0 {
						rowsJSON = append(rowsJSON, ',')
					}
					rowsJSON = append(appendASCII(rowsJSON, c), ':')
					if values[i] == nil {
						rowsJSON = append(rowsJSON, "null"...)
					} else {
						rowsJSON = append(rowsJSON, values[i]...)
					}
				}
				rowsJSON = append(rowsJSON, '}')
			}
			rowsJSON = append(rowsJSON, ']')
			rows.Close()
			if err == nil {
				err = rows.Err()
			}
			if err != nil {
				msg, nregs, rowsJSON = err.Error(), 0, nil
			} else if nregs > 0 {
				status = 200
				msg = "Registro encontrado: " + strconv.Itoa(nregs)
				if nregs > 1 {
					msg = "Registros encontrados: " + strconv.Itoa(nregs)
				}
			} else {
				rowsJSON = nil
			}
		}
		var b strings.Builder
		param := func(name, valueType string, encoded bool, value string) {
			b.WriteString(`{"ObjectType":"toParam", "Direction":"odOUT", "Encoded":"` + strconv.FormatBool(encoded) +
				`", "ValueType":"` + valueType + `", "` + name + `":` + value + `}`)
		}
		b.WriteString(`{"PARAMS":[`)
		param("STATUS", "ovInteger", false, strconv.Itoa(status))
		b.WriteString(", ")
		param("NREGS", "ovInteger", false, strconv.Itoa(nregs))
		b.WriteString(", ")
		param("MSGRET", "ovString", true, `"`+base64.StdEncoding.EncodeToString([]byte(msg))+`"`)
		b.WriteString(", ")
		param("QUERY", "ovString", true, `"`+base64.StdEncoding.EncodeToString(rowsJSON)+`"`)
		b.WriteString(`], "RESULT":[{"MESSAGE":"OK",  "RESULT":"OK"}]}`)
		w.Header().Set("Content-Type", "application/json; charset=utf-8")
		w.Write([]byte(b.String()))
	})
	listener, err := net.Listen("tcp", "127.0.0.1:0")
	if err != nil {
		fmt.Fprintln(os.Stderr, err)
		os.Exit(1)
	}
	fmt.Println(listener.Addr().(*net.TCPAddr).Port)
	server := &http.Server{IdleTimeout: 600 * time.Second}
	server.Serve(listener)
}
