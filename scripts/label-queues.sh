# Sourced: the three raw label queues of the private CUPS servers of ./test and ./run, named like the
# three label-printer settings of section REST that point at them. tests/CMakeLists.txt reads these
# lines too, so the tests name the same queues (TEST_LABEL_QUEUE_PCP, _CAIXAS, _UNIMOV).
LABEL_QUEUE_PCP=Impressora_Etiquetas_PCP
LABEL_QUEUE_CAIXAS=Impressora_Etiquetas_Caixas
LABEL_QUEUE_UNIMOV=Impressora_Etiquetas_UniMov
LABEL_QUEUES="$LABEL_QUEUE_PCP $LABEL_QUEUE_CAIXAS $LABEL_QUEUE_UNIMOV"
