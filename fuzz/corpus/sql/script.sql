UPDATE sis_Exportacoes SET Log = :Log WHERE Id = :Id;
INSERT INTO t VALUES ('a;b', "c\"", # x
 2)