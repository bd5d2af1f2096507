SELECT * FROM t WHERE a = :Id AND b = '::x' -- :c
&Limite; /* &m */ SELECT `:q` FROM db.t2 AS z WHERE x := 1 && y